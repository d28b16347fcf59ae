#pragma once
// The inspector's cards of the working sets active in the view: the
// meta-nodes, the node set being built and the degree-of-interest focus.
// Each summarises its set and offers what ends or transforms it; clicks only
// store an operation in the inspector's deferred slot (or append view
// commands), which the inspector runs after drawing.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/records.hpp"
#include "app/ui/deferred_op.hpp"
#include "render/style.hpp"
#include "script/command.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {

// The longest recipe line shown whole, in characters (grapheme clusters).
inline constexpr std::size_t kRecipeLineCharacters = 90;

// The first `count` characters of `text`, with "…" appended when it was
// longer. A character is a grapheme cluster (core/grapheme.hpp), so a cut
// never parts a letter from its marks or vowel signs, a Hangul syllable from
// its jamo, or an emoji sequence; text that is not UTF-8 is cut between its
// code points and stray bytes.
std::string cut_with_ellipsis(std::string_view text, std::size_t count);

// The node set's recipe as view-command lines (a "set clear" first when the
// first step does not replace), each cut to 90 characters.
std::vector<std::string> node_set_recipe_lines(std::span<NodeSetStep const> recipe);

// The name "Make meta-node" uses: the buffer without surrounding white space,
// or "group {}" with `meta_nodes` + 1 when that is empty.
std::string meta_node_name_for(std::string_view buffer, std::size_t meta_nodes);

// Deferred operations of the cards.
// Drops every meta-node named `name`, the others keeping their order; when one
// went, recounts the meta-node edges.
DeferredOp::Op remove_meta_node_op(std::string name);
// Keeps the node set as a meta-node named `name`; a refusal becomes an error
// notice with its text.
DeferredOp::Op make_meta_node_op(std::string name);
// Drops the degree-of-interest focus and its path answer; the labels refresh.
DeferredOp::Op clear_focus_op();

// "Meta-nodes" with their count, one row per meta-node with its size and a
// remove button.
void meta_node_card(std::span<MetaNode const> layers, DeferredOp& op);

// What the node-set card shows and edits.
struct NodeSetCardInputs {
  std::uint64_t size = 0;  // members of the set
  std::span<NodeSetStep const> recipe;
  std::size_t meta_nodes = 0;  // meta-nodes of the view
  std::span<render::Mark const> marks;  // the view's, for the "Mark…" menu
};
// The set's size and Clear, its recipe, the lasso hint, the marks row, and
// the name field (bound to `name_buffer`) with "Make meta-node". The "Mark…"
// menu's commands go to `commands`.
void node_set_card(NodeSetCardInputs const& in, std::string& name_buffer, DeferredOp& op,
                   std::vector<script::ScriptCommand>& commands);

// "{} nodes, {} edges{}" with the self-loops among the edges said (read from
// `dataset` when there is one) and the truncation note when a limit cut the focus.
std::string focus_counts_text(Focus const& focus, store::Dataset const* dataset);
// The focus's summary, its counts and "Clear focus".
void focus_card(Focus const& focus, store::Dataset const* dataset, DeferredOp& op);

}  // namespace orbel::app::ui
