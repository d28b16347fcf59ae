// One undirected graph imported twice by `orbel-graph import`: as its file
// lists it, and with its end columns swapped and its lines shuffled, so the
// two bundles number the nodes and the edges differently and nothing else.
// Each is analysed alike and opened by the control service over a TestHost,
// and every kind of agent query is asked of both through `orbel_query`: each
// kind over every node, direction and column the dataset offers (its
// properties, every column of every stored result, each degree), ordered
// and unordered, a table also page by page through its cursors. The answers
// must be equal once each side's handles are named alike and edge rows (the
// file's numbering of the edges) are set aside.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "analysis/result_store.hpp"
#include "control/fingerprint.hpp"
#include "control/service_fixture.hpp"
#include "file_orders.hpp"
#include "spawn_program.hpp"
#include "store/dataset.hpp"
#include "test_paths.hpp"

namespace orbel::test {
namespace {

namespace fs = std::filesystem;

template <class>
inline constexpr bool kNotHandled = false;

// f(T{}) for every alternative T of the variant, in declaration order.
template <class Variant, class F>
void each_alternative(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::variant_alternative_t<I, Variant>{}), ...);
  }(std::make_index_sequence<std::variant_size_v<Variant>>{});
}

// One import opened by the control service, without a window.
struct Side {
  store::testing::ScratchDir dir;
  fs::path bundle;
  TestHost host;
  std::unique_ptr<control::ControlService> service;
  int serial = 0;
  std::string scope_id;
  store::DatasetHandle dataset;
  std::vector<std::string> node_ids;  // sorted
  std::vector<std::pair<std::string, std::string>> handles;  // this side's text, the name both share

  void import(OrderedNetwork const& net, std::string const& text) {
    bundle = dir.path() / (net.name + ".orbel");
    ASSERT_TRUE(import_ordered(net, text, bundle));
    // Results with many ties (degrees, cores), a flow score and a partition.
    auto analysed = run_program({test_paths::kGraphBin, "analyze", bundle.string(), "--only",
                                 "degree,pagerank,cores,leiden"});
    ASSERT_TRUE(analysed && analysed->status == 0) << (analysed ? analysed->err : "not started");
    auto opened = host.open(bundle);
    ASSERT_TRUE(opened) << opened.error().display();
    service = control::new_control_service(desktop_profile(), {});
    control::handle_agent_requests(*service, host);  // opens the session
    dataset = host.dataset();
    auto const& ds = *dataset;
    for (std::uint32_t v = 0; v < ds.node_count(); ++v) node_ids.push_back(store::node_id_text(ds, v));
    std::ranges::sort(node_ids);
    auto scope = ask("orbel_scope_create", R"("source":{"kind":"all"},"edges":{"kind":"all"})");
    ASSERT_TRUE(ok(scope)) << json::write_compact(scope).value_or("");
    scope_id = text_at(scope, {"data", "scope_id"});
    handles.emplace_back(scope_id, "<scope>");
    handles.emplace_back(ds.manifest().dataset_id, "<dataset>");
    for (auto const& meta : analysis::list_stored_results(bundle, std::nullopt).readable)
      if (auto id = control::published_result_id(ds, meta.name)) handles.emplace_back(*id, "<result " + meta.name + ">");
  }

  json::Value ask(std::string tool, std::string_view extra) {
    return ask_in_session(*service, host, std::move(tool), extra, "req_order_" + std::to_string(++serial));
  }

  // Every column an agent may name: each alternative of a column reference
  // over what this dataset holds, in an order both sides share.
  std::vector<ca::ColumnRef> columns() const {
    std::vector<ca::ColumnRef> out;
    auto const& ds = *dataset;
    each_alternative<ca::ColumnRef>([&]<class T>(T) {
      if constexpr (std::is_same_v<T, ca::column_ref::Property>) {
        for (auto const& field : ds.node_props().fields()) out.push_back(T{field.name});
      } else if constexpr (std::is_same_v<T, ca::column_ref::Result>) {
        auto metas = analysis::list_stored_results(bundle, std::nullopt).readable;
        analysis::sort_results_by_name(metas);
        for (auto const& meta : metas) {
          auto const id = control::published_result_id(ds, meta.name);
          auto const loaded = analysis::load_result_columns(ds, meta.name);
          if (!id || !loaded) continue;
          for (auto const& column : loaded->columns)
            if (column.meta.entity == analysis::ColumnEntity::Node) out.push_back(T{*id, column.meta.name});
        }
      } else if constexpr (std::is_same_v<T, ca::column_ref::Degree>) {
        for (auto d : {ca::DegreeDirection::In, ca::DegreeDirection::Out, ca::DegreeDirection::Total})
          out.push_back(T{d});
      } else {
        static_assert(kNotHandled<T>, "a column kind the walk does not know");
      }
    });
    return out;
  }

  // The answer as both sides can share it: the envelope's data without the
  // scope and the cursor, edge-row cells blanked, this side's handles by name.
  json::Value shared_form(json::Value const& envelope) const {
    json::Value shown;
    if (ok(envelope)) {
      auto const* data = member(envelope, {"data"});
      shown = data ? *data : json::Value();
      if (auto* o = shown.as_object()) {
        std::erase_if(o->members(), [](auto const& m) { return m.first == "scope_id" || m.first == "next_cursor"; });
        std::vector<std::size_t> blank;
        if (auto const* names = o->find("columns"); names && names->as_array())
          for (std::size_t c = 0; c < names->as_array()->size(); ++c)
            if (auto const* n = (*names->as_array())[c].as_string(); n && (*n == "edge_row" || *n == "edge_id"))
              blank.push_back(c);
        if (auto* rows = o->find("rows"); rows && rows->as_array())
          for (auto& row : *rows->as_array())
            if (auto* cells = row.as_array())
              for (auto c : blank)
                if (c < cells->size()) (*cells)[c] = json::Value("<edge>");
      }
    } else {
      shown = json::Value(text_at(envelope, {"error", "code"}) + ": " + text_at(envelope, {"error", "message"}));
    }
    name_handles(shown);
    return shown;
  }
  void name_handles(json::Value& v) const {
    if (auto const* text = v.as_string()) {
      std::string t = *text;
      for (auto const& [mine, name] : handles)
        for (auto at = t.find(mine); !mine.empty() && at != std::string::npos; at = t.find(mine, at))
          t.replace(at, mine.size(), name);
      v = json::Value(std::move(t));
    } else if (auto* array = v.as_array()) {
      for (auto& x : *array) name_handles(x);
    } else if (auto* object = v.as_object()) {
      for (auto& [key, x] : object->members()) name_handles(x);
    }
  }

  // The query's answer, a table followed through every page.
  json::Value::Array answer(ca::Query query) {
    auto args = [&](ca::Query const& q) {
      auto text = json::write_compact(json::to_value(q)).value_or("");
      return fmt::format(R"("scope_id":"{}","query":{})", scope_id, text);
    };
    auto first = ask("orbel_query", args(query));
    json::Value::Array out{shared_form(first)};
    auto* table = std::get_if<ca::query::Table>(&query);
    for (int page = 0; table && ok(first) && page < 200; ++page) {
      auto const cursor = text_at(first, {"data", "next_cursor"});
      if (cursor.empty()) break;
      table->cursor = cursor;
      first = ask("orbel_query", args(query));
      out.push_back(shared_form(first));
    }
    return out;
  }
};

// Every question of every kind, over the side's IDs and columns.
std::vector<std::pair<std::string, ca::Query>> questions(Side const& s) {
  auto const columns = s.columns();
  std::vector<std::pair<std::string, ca::Query>> out;
  each_alternative<ca::Query>([&]<class T>(T) {
    if constexpr (std::is_same_v<T, ca::query::Node>) {
      for (auto const& id : s.node_ids) out.emplace_back("node", T{id, std::nullopt, columns});
    } else if constexpr (std::is_same_v<T, ca::query::Neighbors>) {
      for (auto const& id : s.node_ids) {
        for (auto d : {ca::Direction::Out, ca::Direction::In, ca::Direction::Both})
          out.emplace_back("neighbors", T{id, d, 1000, std::nullopt, std::nullopt});
        for (auto const& c : columns) out.emplace_back("neighbors", T{id, ca::Direction::Both, 1000, std::nullopt, c});
      }
    } else if constexpr (std::is_same_v<T, ca::query::Table>) {
      for (auto const& c : columns) {
        out.emplace_back("table", T{{c}, std::nullopt, 7, std::nullopt});
        for (bool descending : {false, true})
          out.emplace_back("table", T{{c}, ca::OrderBy{c, descending}, 7, std::nullopt});
      }
    } else if constexpr (std::is_same_v<T, ca::query::TopK>) {
      for (auto const& c : columns)
        for (std::uint32_t k : {1u, 5u, 1000u})
          for (bool ascending : {false, true}) out.emplace_back("top_k", T{c, k, ascending, columns});
    } else {
      static_assert(kNotHandled<T>, "a query kind the walk does not know");
    }
  });
  return out;
}

// Relative tolerance of a score whose sums ran in another order.
constexpr double kTolerance = 1e-9;

// Equal but for numbers within the tolerance; `why` names the first
// difference otherwise.
bool alike(json::Value const& p, json::Value const& q, std::string& why) {
  if (p == q) return true;
  auto const* pf = p.as_float();
  auto const* qf = q.as_float();
  if (pf && qf) {
    if (std::fabs(*pf - *qf) <= kTolerance * std::max({1.0, std::fabs(*pf), std::fabs(*qf)})) return true;
  } else if (auto const *pa = p.as_array(), *qa = q.as_array(); pa && qa && pa->size() == qa->size()) {
    for (std::size_t i = 0; i < pa->size(); ++i)
      if (!alike((*pa)[i], (*qa)[i], why)) return false;
    return true;
  } else if (auto const *po = p.as_object(), *qo = q.as_object(); po && qo && po->size() == qo->size()) {
    for (auto const& [key, value] : *po) {
      auto const* other = qo->find(key);
      if (!other || !alike(value, *other, why)) return why += " in " + key, false;
    }
    return true;
  }
  why = json::write_compact(p).value_or("?") + " against " + json::write_compact(q).value_or("?");
  return false;
}

class QueryOrderDifferential : public ::testing::TestWithParam<int> {};

TEST_P(QueryOrderDifferential, EveryQueryKindAnswersAlikeByNodeId) {
  auto const net = ordered_network(GetParam());
  // The services' receipts and journals go to private folders, never the user's.
  AgentFolders folders;
  Side a, b;
  a.import(net, net.text);
  b.import(net, swapped_and_shuffled(net.text));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(a.node_ids, b.node_ids);
  std::vector<std::string> rows_a, rows_b;
  for (std::uint32_t v = 0; v < a.dataset->node_count(); ++v) {
    rows_a.push_back(store::node_id_text(*a.dataset, v));
    rows_b.push_back(store::node_id_text(*b.dataset, v));
  }
  ASSERT_NE(rows_a, rows_b) << "the two imports number the nodes alike; the test would show nothing";

  auto const qa = questions(a), qb = questions(b);
  ASSERT_EQ(qa.size(), qb.size());
  struct Count {
    std::size_t asked = 0, equal = 0, refused = 0, rounding = 0, other = 0;
  };
  std::map<std::string, Count> counts;
  for (std::size_t i = 0; i < qa.size(); ++i) {
    auto& count = counts[qa[i].first];
    ++count.asked;
    json::Value const x(a.answer(qa[i].second)), y(b.answer(qb[i].second));
    if (x == y) {
      ++count.equal;
      if (x.as_array()->front().as_string()) ++count.refused;  // refused alike: the refusal is the answer
      continue;
    }
    std::string why;
    if (alike(x, y, why)) {
      ++count.rounding;
      continue;
    }
    ++count.other;
    if (count.other <= 3)
      ADD_FAILURE() << qa[i].first << " " << json::write_compact(json::to_value(qa[i].second)).value_or("") << ": "
                    << why;
  }
  std::cout << net.name << ": query kind × outcome\n";
  std::size_t other = 0;
  for (auto const& [kind, c] : counts) {
    std::cout << fmt::format("  {:<10} {} asked: equal {} (of them refused alike {}), within rounding {}, other {}\n",
                             kind, c.asked, c.equal, c.refused, c.rounding, c.other);
    other += c.other;
    EXPECT_GT(c.equal - c.refused, 0u) << kind << " never answered";
  }
  EXPECT_EQ(counts.size(), std::variant_size_v<ca::Query>);
  EXPECT_EQ(other, 0u);
}

INSTANTIATE_TEST_SUITE_P(Networks, QueryOrderDifferential, ::testing::Values(0, 1),
                         [](auto const& info) { return info.param == 0 ? "Karate" : "LesMiserables"; });

}  // namespace
}  // namespace orbel::test
