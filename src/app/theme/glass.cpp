#include "app/theme/glass.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "app/kit/facade.hpp"
#include "core/numeric.hpp"

namespace orbel::app::theme {
namespace {

std::uint8_t byte_of(double v) { return static_cast<std::uint8_t>(std::clamp(core::saturating_round<int>(v), 0, 255)); }

ImGuiID glass_key() { return kit_id("glass-texture"); }

ImU32 straight(Premultiplied p) { return straight_from_premultiplied(p.r, p.g, p.b, p.a); }

Premultiplied premultiplied(ImU32 c) {
  auto const a = static_cast<std::uint8_t>((c >> IM_COL32_A_SHIFT) & 0xff);
  auto ch = [&](int shift) { return byte_of(((c >> shift) & 0xff) * a / 255.0); };
  return {ch(IM_COL32_R_SHIFT), ch(IM_COL32_G_SHIFT), ch(IM_COL32_B_SHIFT), a};
}

}  // namespace

std::optional<ImTextureID> glass_texture() {
  void* p = kit_memory().GetVoidPtr(glass_key());
  if (!p) return std::nullopt;
  return static_cast<ImTextureID>(p);
}

void set_glass_texture(std::optional<ImTextureID> texture) {
  kit_memory().SetVoidPtr(glass_key(), texture ? static_cast<void*>(*texture) : nullptr);
}

std::optional<double> glass_fade(GlassRect const& s) {
  if (s.stroked || s.textured) return std::nullopt;
  Premultiplied const f = s.fill;
  if (f.a < 32 || f.a > kGlassFill.a) return std::nullopt;
  double const k = f.a / static_cast<double>(kGlassFill.a);
  auto near = [k](std::uint8_t have, std::uint8_t base) { return std::abs(int(have) - int(byte_of(base * k))) <= 1; };
  if (!near(f.r, kGlassFill.r) || !near(f.g, kGlassFill.g) || !near(f.b, kGlassFill.b)) return std::nullopt;
  return k;
}

std::optional<GlassRewrite> rewrite_glass(GlassRect const& s, bool with_texture, ImRect screen) {
  auto const k = glass_fade(s);
  if (!k) return std::nullopt;
  GlassRewrite out;
  if (!with_texture) {
    out.fill = {byte_of(20 * *k), byte_of(20 * *k), byte_of(22 * *k), byte_of(255 * *k)};
    return out;
  }
  out.fill = s.fill;
  float const w = std::max(screen.GetWidth(), 1.0f), h = std::max(screen.GetHeight(), 1.0f);
  out.under = GlassUnder{ImVec2((s.rect.Min.x - screen.Min.x) / w, (s.rect.Min.y - screen.Min.y) / h),
                         ImVec2((s.rect.Max.x - screen.Min.x) / w, (s.rect.Max.y - screen.Min.y) / h),
                         byte_of(255 * *k)};
  std::uint8_t const c = byte_of(13 * *k);
  out.top_line = GlassLine{ImVec2(s.rect.Min.x + s.radius_top_left, s.rect.Min.y + 0.5f),
                           ImVec2(s.rect.Max.x - s.radius_top_right, s.rect.Min.y + 0.5f), {c, c, c, c}};
  return out;
}

namespace {

// One primitive of a draw command: a run of triangles over one contiguous
// vertex range (the toolkit appends each primitive's vertices after the last).
struct Primitive {
  unsigned idx_begin = 0, idx_end = 0;  // into the list's index buffer
  unsigned vtx_begin = 0, vtx_end = 0;  // absolute, into the vertex buffer
};

// Appends the command's primitives to `out`.
void primitives_of(ImDrawList const& list, ImDrawCmd const& cmd, std::vector<Primitive>& out) {
  unsigned const end = cmd.IdxOffset + cmd.ElemCount;
  if (cmd.ElemCount < 3) return;
  ImDrawIdx const* idx = list.IdxBuffer.Data;
  // The open primitive lives in locals: this loop runs over every index of
  // the frame.
  unsigned begin = cmd.IdxOffset, vb = ~0u, ve = 0;
  for (unsigned i = cmd.IdxOffset; i + 3 <= end; i += 3) {
    unsigned const a = idx[i], b = idx[i + 1], c = idx[i + 2];
    unsigned const lo = cmd.VtxOffset + std::min(a, std::min(b, c));
    unsigned const hi = cmd.VtxOffset + std::max(a, std::max(b, c)) + 1;
    if (lo >= ve && i != cmd.IdxOffset) {
      out.push_back({begin, i, vb, ve});
      begin = i;
      vb = lo;
      ve = hi;
      continue;
    }
    vb = std::min(vb, lo);
    ve = std::max(ve, hi);
  }
  out.push_back({begin, cmd.IdxOffset + (cmd.ElemCount / 3) * 3, vb, ve});
}

// The primitive as a glass candidate: a convex fill (anti-aliased: 2n
// vertices with a transparent fringe; plain: a 4-vertex quad) on the white
// texel in one colour.
std::optional<GlassRect> as_glass_rect(ImDrawList const& list, Primitive const& p, ImVec2 white_uv) {
  unsigned const nv = p.vtx_end - p.vtx_begin, ni = p.idx_end - p.idx_begin;
  bool const aa = nv % 2 == 0 && nv >= 6 && ni == (nv / 2 - 2) * 3 + nv / 2 * 6;
  bool const quad = nv == 4 && ni == 6;
  if (!aa && !quad) return std::nullopt;
  // Most primitives fail on their first vertex's alpha.
  ImU32 const a0 = (list.VtxBuffer[static_cast<int>(p.vtx_begin)].col >> IM_COL32_A_SHIFT) & 0xff;
  if (a0 < 32 || a0 > kGlassFill.a) return std::nullopt;
  ImU32 colour = 0;
  bool have = false;
  ImRect inner(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
  for (unsigned v = p.vtx_begin; v < p.vtx_end; ++v) {
    ImDrawVert const& x = list.VtxBuffer[static_cast<int>(v)];
    if (x.uv.x != white_uv.x || x.uv.y != white_uv.y) return std::nullopt;
    if (aa && (v - p.vtx_begin) % 2 == 1) {
      if ((x.col & IM_COL32_A_MASK) != 0) return std::nullopt;  // the fringe is transparent
      continue;
    }
    if (have && x.col != colour) return std::nullopt;
    colour = x.col;
    have = true;
    inner.Add(x.pos);
  }
  GlassRect r;
  r.fill = premultiplied(colour);
  // The fringe straddles the path: inner vertices sit half a point inside it.
  r.rect = inner;
  if (aa) r.rect.Expand(0.5f);
  float left_top = inner.Max.x, right_top = inner.Min.x;
  for (unsigned v = p.vtx_begin; v < p.vtx_end; v += aa ? 2 : 1) {
    ImVec2 const q = list.VtxBuffer[static_cast<int>(v)].pos;
    if (std::abs(q.y - inner.Min.y) > 0.01f) continue;
    left_top = std::min(left_top, q.x);
    right_top = std::max(right_top, q.x);
  }
  r.radius_top_left = std::max(0.0f, left_top - inner.Min.x);
  r.radius_top_right = std::max(0.0f, inner.Max.x - right_top);
  return r;
}

// False when no vertex of the list can start a glass primitive (a fill's
// first vertex is an inner one: panel alpha, on the white texel). Most lists
// are then skipped with one pass over their vertices, before any index.
bool may_hold_glass(ImDrawList const& list, ImVec2 white_uv) {
  for (ImDrawVert const& x : list.VtxBuffer) {
    ImU32 const a = (x.col >> IM_COL32_A_SHIFT) & 0xff;
    if (a >= 32 && a <= kGlassFill.a && x.uv.x == white_uv.x && x.uv.y == white_uv.y) return true;
  }
  return false;
}

// Rebuilds one list with the textured copies and lines spliced in.
class ListWriter {
 public:
  // The buffers are kept from frame to frame (UI thread only), so that a
  // frame does not allocate and fault in fresh memory.
  explicit ListWriter(ImDrawList const& src) : src_(src) {
    cmds_.clear();
    idx_.clear();
    vtx_.clear();
    idx_.reserve(static_cast<std::size_t>(src.IdxBuffer.Size) + 1024);
    vtx_.reserve(static_cast<std::size_t>(src.VtxBuffer.Size) + 1024);
  }

  void begin_cmd(ImDrawCmd const& like, ImTextureID texture) {
    ImDrawCmd c = like;
    c.TextureId = texture;
    c.IdxOffset = static_cast<unsigned>(idx_.size());
    c.VtxOffset = vtx_base_;
    c.ElemCount = 0;
    c.UserCallback = nullptr;
    cmds_.push_back(c);
  }
  void pass_cmd(ImDrawCmd const& callback) {
    ImDrawCmd c = callback;
    c.IdxOffset = static_cast<unsigned>(idx_.size());
    c.VtxOffset = vtx_base_;
    cmds_.push_back(c);
  }
  // Copies the primitive's vertices (through `edit`) and its indices.
  template <class Edit>
  void primitive(Primitive const& p, unsigned vtx_offset, Edit edit) {
    room(p.vtx_end - p.vtx_begin);
    auto const first = static_cast<unsigned>(vtx_.size());
    vtx_.insert(vtx_.end(), src_.VtxBuffer.Data + p.vtx_begin, src_.VtxBuffer.Data + p.vtx_end);
    for (std::size_t v = first; v < vtx_.size(); ++v) edit(vtx_[v]);
    // One shift for all indices of the primitive (unsigned arithmetic wraps back).
    unsigned const shift = vtx_offset + first - vtx_base_ - p.vtx_begin;
    for (unsigned i = p.idx_begin; i < p.idx_end; ++i)
      idx_.push_back(static_cast<ImDrawIdx>(src_.IdxBuffer.Data[i] + shift));
    cmds_.back().ElemCount += p.idx_end - p.idx_begin;
  }
  // Copies prims[from, to) unchanged. A run whose vertex ranges follow one
  // another and that fits under the current base is one block copy with one
  // index shift, the same result as copying it primitive by primitive.
  void unchanged(std::vector<Primitive> const& prims, std::size_t from, std::size_t to, unsigned vtx_offset) {
    if (from >= to) return;
    bool contiguous = true;
    for (std::size_t k = from + 1; k < to && contiguous; ++k) contiguous = prims[k].vtx_begin == prims[k - 1].vtx_end;
    unsigned const vtx_count = prims[to - 1].vtx_end - prims[from].vtx_begin;
    bool const fits = sizeof(ImDrawIdx) != 2 || vtx_.size() + vtx_count - vtx_base_ <= 65535u;
    if (!contiguous || !fits) {
      for (std::size_t k = from; k < to; ++k) primitive(prims[k], vtx_offset, [](ImDrawVert&) {});
      return;
    }
    Primitive const all{prims[from].idx_begin, prims[to - 1].idx_end, prims[from].vtx_begin, prims[to - 1].vtx_end};
    auto const first = static_cast<unsigned>(vtx_.size());
    vtx_.insert(vtx_.end(), src_.VtxBuffer.Data + all.vtx_begin, src_.VtxBuffer.Data + all.vtx_end);
    unsigned const shift = vtx_offset + first - vtx_base_ - all.vtx_begin;
    std::size_t const at = idx_.size();
    idx_.resize(at + (all.idx_end - all.idx_begin));
    ImDrawIdx const* in = src_.IdxBuffer.Data + all.idx_begin;
    ImDrawIdx* out = idx_.data() + at;
    for (unsigned i = 0; i < all.idx_end - all.idx_begin; ++i) out[i] = static_cast<ImDrawIdx>(in[i] + shift);
    cmds_.back().ElemCount += all.idx_end - all.idx_begin;
  }
  // A 1-point-high quad on the white texel.
  void line(GlassLine const& l, ImVec2 white_uv) {
    if (l.to.x <= l.from.x) return;
    room(4);
    auto const first = static_cast<unsigned>(vtx_.size()) - vtx_base_;
    ImU32 const col = straight(l.colour);
    float const y0 = l.from.y - 0.5f, y1 = l.from.y + 0.5f;
    for (ImVec2 q : {ImVec2(l.from.x, y0), ImVec2(l.to.x, y0), ImVec2(l.to.x, y1), ImVec2(l.from.x, y1)})
      vtx_.push_back(ImDrawVert{q, white_uv, col});
    for (unsigned i : {0u, 1u, 2u, 0u, 2u, 3u}) idx_.push_back(static_cast<ImDrawIdx>(first + i));
    cmds_.back().ElemCount += 6;
  }
  void finish(ImDrawList& dst) {
    std::erase_if(cmds_, [](ImDrawCmd const& c) { return c.ElemCount == 0 && !c.UserCallback; });
    dst.CmdBuffer.resize(static_cast<int>(cmds_.size()));
    std::copy(cmds_.begin(), cmds_.end(), dst.CmdBuffer.Data);
    dst.IdxBuffer.resize(static_cast<int>(idx_.size()));
    std::copy(idx_.begin(), idx_.end(), dst.IdxBuffer.Data);
    dst.VtxBuffer.resize(static_cast<int>(vtx_.size()));
    std::copy(vtx_.begin(), vtx_.end(), dst.VtxBuffer.Data);
  }

 private:
  // Small indices address at most 65536 vertices from a command's base.
  void room(unsigned count) {
    if (sizeof(ImDrawIdx) == 2 && vtx_.size() + count - vtx_base_ > 65535u) {
      ImDrawCmd const like = cmds_.back();
      vtx_base_ = static_cast<unsigned>(vtx_.size());
      begin_cmd(like, like.TextureId);
    }
  }

  struct Buffers {
    std::vector<ImDrawCmd> cmds;
    std::vector<ImDrawIdx> idx;
    std::vector<ImDrawVert> vtx;
  };
  static Buffers& kept() {
    static Buffers b;
    return b;
  }
  ImDrawList const& src_;
  Buffers* b_ = &kept();
  std::vector<ImDrawCmd>& cmds_ = b_->cmds;
  std::vector<ImDrawIdx>& idx_ = b_->idx;
  std::vector<ImDrawVert>& vtx_ = b_->vtx;
  unsigned vtx_base_ = 0;
};

struct Found {  // a qualifying primitive, its command and its rewrite
  int cmd = 0;
  Primitive prim;
  GlassRewrite rewrite;
};

// The textured rewrite of one list for renderers that take vertex offsets,
// with nothing in the buffers moved: each panel's textured copy and
// highlight line are appended after the list's vertices and indices, and the
// commands are cut at the panel so that the copy draws right before it and
// the line right after it. The renderer draws the same triangles in the same
// order as from the general writer below.
//
// Panels are found from their first vertices alone: the toolkit appends each
// primitive's vertices after the last one's and its indices likewise, so the
// index positions whose vertex is at least a primitive's first vertex form
// one run to the end of the list, found by bisection; the primitive's first
// triangle holds that vertex. A candidate that cannot be placed that way
// (split channels drawn out of vertex order, hand-made lists) declines the
// whole list (false, nothing changed) and the general writer runs.
bool glassify_list_appending(ImDrawList& list, ImTextureID texture, ImRect screen, ImVec2 white, ImTextureID atlas) {
  static std::vector<unsigned> seeds;
  static std::vector<unsigned> cmd_starts;
  static std::vector<Found> found;
  static std::vector<ImDrawCmd> cmds;
  seeds.clear();
  found.clear();
  ImDrawVert const* vx = list.VtxBuffer.Data;
  auto const nv_all = static_cast<unsigned>(list.VtxBuffer.Size);
  {
    // Every vertex is looked at, eight per step: their colour words
    // gathered into vector lanes from four unaligned loads per four
    // vertices (GCC and Clang vector extensions), one branch per step.
    auto panel_alpha = [](ImDrawVert const& x) {
      return ((x.col >> IM_COL32_A_SHIFT) & 0xff) - 32u <= unsigned{kGlassFill.a} - 32u;
    };
    auto take = [&](unsigned v) {
      if (panel_alpha(vx[v]) && vx[v].uv.x == white.x && vx[v].uv.y == white.y) seeds.push_back(v);
    };
    static_assert(sizeof(ImDrawVert) == 20 && offsetof(ImDrawVert, col) == 16);
    using Words = std::uint32_t __attribute__((vector_size(16)));
    Words const lane[4] = {{~0u, 0, 0, 0}, {0, ~0u, 0, 0}, {0, 0, ~0u, 0}, {0, 0, 0, ~0u}};
    auto alphas_in_range = [&](unsigned v) {  // vertices v .. v + 3
      // Vertex k's colour is word 5k + 4 of the group: lane k of the load at byte 16 (k + 1).
      char const* g = reinterpret_cast<char const*>(vx + v);
      Words cols = {0, 0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        Words w;
        std::memcpy(&w, g + 16 * (k + 1), sizeof w);
        cols |= w & lane[k];
      }
      Words const a = cols >> IM_COL32_A_SHIFT;
      return reinterpret_cast<Words>((a - 32u) <= unsigned{kGlassFill.a} - 32u);
    };
    // From the end backwards: the toolkit has just written the buffer, and
    // its last part is still in the nearest cache.
    unsigned v = nv_all;
    for (; v % 8 != 0; --v) take(v - 1);
    for (; v >= 8; v -= 8) {
      Words const hit = alphas_in_range(v - 8) | alphas_in_range(v - 4);
      std::uint64_t halves[2];
      std::memcpy(halves, &hit, sizeof halves);
      if ((halves[0] | halves[1]) == 0) continue;
      for (unsigned k = v; k-- > v - 8;) take(k);
    }
    std::reverse(seeds.begin(), seeds.end());
  }
  if (seeds.empty()) return true;

  ImDrawCmd const* cb = list.CmdBuffer.Data;
  int const ncmd = list.CmdBuffer.Size;
  ImDrawIdx const* idx = list.IdxBuffer.Data;
  auto const nidx = static_cast<unsigned>(list.IdxBuffer.Size);
  cmd_starts.clear();
  for (int c = 0; c < ncmd; ++c) {
    if (c > 0 && cb[c].IdxOffset < cb[c - 1].IdxOffset + cb[c - 1].ElemCount) return false;  // not in index order
    cmd_starts.push_back(cb[c].IdxOffset);
  }
  // The command drawing index position i (the last that starts at or before it).
  auto cmd_at = [&](unsigned i) {
    return static_cast<int>(std::upper_bound(cmd_starts.begin(), cmd_starts.end(), i) - cmd_starts.begin()) - 1;
  };
  auto vertex_at = [&](unsigned i) {
    int const c = cmd_at(i);
    return c < 0 ? unsigned{idx[i]} : cb[c].VtxOffset + idx[i];
  };
  // Whether vertex b can start a qualifying fill: the panel colour, then
  // either the anti-aliased pattern (inner vertices in that colour between
  // transparent fringe vertices) or two more vertices of that colour.
  auto starts_like_glass = [&](unsigned b) {
    ImDrawVert const& x = vx[b];
    auto white_at = [&](unsigned v) { return v < nv_all && vx[v].uv.x == white.x && vx[v].uv.y == white.y; };
    auto same = [&](unsigned v) { return white_at(v) && vx[v].col == x.col; };
    auto fringe = [&](unsigned v) { return white_at(v) && (vx[v].col & IM_COL32_A_MASK) == 0; };
    bool const aa = fringe(b + 1) && same(b + 2) && fringe(b + 3) && same(b + 4) && fringe(b + 5);
    if (!aa && !(same(b + 1) && same(b + 2))) return false;
    GlassRect probe;
    probe.fill = premultiplied(x.col);
    return glass_fade(probe).has_value();
  };

  unsigned skip_below = 0;
  for (unsigned const b : seeds) {
    if (b < skip_below || !starts_like_glass(b)) continue;
    unsigned lo = 0, hi = nidx;
    while (lo < hi) {
      unsigned const mid = lo + (hi - lo) / 2;
      if (vertex_at(mid) < b) lo = mid + 1;
      else hi = mid;
    }
    if (lo >= nidx) return false;
    int const ci = cmd_at(lo);
    if (ci < 0) return false;
    ImDrawCmd const& cmd = cb[ci];
    unsigned const first = cmd.IdxOffset, end = cmd.IdxOffset + cmd.ElemCount / 3 * 3;
    if (lo >= end) return false;
    auto tri_lo = [&](unsigned i) { return cmd.VtxOffset + std::min({unsigned{idx[i]}, unsigned{idx[i + 1]}, unsigned{idx[i + 2]}}); };
    auto tri_hi = [&](unsigned i) { return cmd.VtxOffset + std::max({unsigned{idx[i]}, unsigned{idx[i + 1]}, unsigned{idx[i + 2]}}); };
    // Primitives own disjoint runs of vertices, so a triangle reaching from
    // below b to b or above belongs to b's own primitive, which then starts
    // below b.
    unsigned const t = lo - (lo - first) % 3;
    if (tri_lo(t) < b) continue;
    // A start is found at its primitive's first triangle, which holds it;
    // the triangle before belongs to an earlier primitive.
    if (lo != t || tri_lo(t) != b) return false;
    if (t >= 3 && std::max({vertex_at(t - 3), vertex_at(t - 2), vertex_at(t - 1)}) >= b) return false;
    Primitive p{t, t, ~0u, 0};
    for (unsigned i = t; i < end; i += 3) {
      unsigned const t_lo = tri_lo(i), t_hi = tri_hi(i);
      if (i != t && t_lo >= p.vtx_end) break;
      p.idx_end = i + 3;
      p.vtx_begin = std::min(p.vtx_begin, t_lo);
      p.vtx_end = std::max(p.vtx_end, t_hi + 1);
    }
    if (p.vtx_begin != b) return false;
    skip_below = std::max(skip_below, p.vtx_end);
    if (cmd.UserCallback || cmd.TextureId != atlas) continue;  // not a fill on the atlas
    if (auto shape = as_glass_rect(list, p, white))
      if (auto rw = rewrite_glass(*shape, true, screen)) found.push_back({ci, p, *rw});
  }
  if (found.empty()) return true;
  for (std::size_t r = 1; r < found.size(); ++r)
    if (found[r].prim.idx_begin < found[r - 1].prim.idx_end || found[r].prim.vtx_begin < found[r - 1].prim.vtx_end)
      return false;

  auto has_line = [](Found const& f) { return f.rewrite.top_line->to.x > f.rewrite.top_line->from.x; };
  unsigned add_vtx = 0, add_idx = 0;
  for (Found const& f : found) {
    add_vtx += f.prim.vtx_end - f.prim.vtx_begin + (has_line(f) ? 4 : 0);
    add_idx += f.prim.idx_end - f.prim.idx_begin + (has_line(f) ? 6 : 0);
  }
  unsigned va = nv_all, ia = nidx;
  list.VtxBuffer.resize(static_cast<int>(nv_all + add_vtx));
  list.IdxBuffer.resize(static_cast<int>(nidx + add_idx));
  ImDrawVert* vtx = list.VtxBuffer.Data;
  ImDrawIdx* ix = list.IdxBuffer.Data;
  idx = ix;  // the buffer may have moved
  float const sw = std::max(screen.GetWidth(), 1.0f), sh = std::max(screen.GetHeight(), 1.0f);

  cmds.clear();
  auto piece = [&](ImDrawCmd const& cmd, unsigned from, unsigned to) {
    if (from >= to) return;
    ImDrawCmd c = cmd;
    c.IdxOffset = from;
    c.ElemCount = to - from;
    cmds.push_back(c);
  };
  std::size_t r = 0;
  for (int ci = 0; ci < ncmd; ++ci) {
    ImDrawCmd const cmd = list.CmdBuffer[ci];
    if (r >= found.size() || found[r].cmd != ci) {
      cmds.push_back(cmd);
      continue;
    }
    unsigned cur = cmd.IdxOffset;
    for (; r < found.size() && found[r].cmd == ci; ++r) {
      Found const& f = found[r];
      Primitive const& p = f.prim;
      piece(cmd, cur, p.idx_begin);
      // The textured copy, addressed from its own first vertex.
      unsigned const nv = p.vtx_end - p.vtx_begin, ni = p.idx_end - p.idx_begin;
      ImU32 const tint = IM_COL32(255, 255, 255, f.rewrite.under->tint);
      for (unsigned v = 0; v < nv; ++v) {
        ImDrawVert x = vtx[p.vtx_begin + v];
        x.uv = ImVec2((x.pos.x - screen.Min.x) / sw, (x.pos.y - screen.Min.y) / sh);
        x.col = (x.col & IM_COL32_A_MASK) == 0 ? (tint & ~IM_COL32_A_MASK) : tint;
        vtx[va + v] = x;
      }
      unsigned const rebase = p.vtx_begin - cmd.VtxOffset;
      for (unsigned i = 0; i < ni; ++i) ix[ia + i] = static_cast<ImDrawIdx>(idx[p.idx_begin + i] - rebase);
      ImDrawCmd under = cmd;
      under.TextureId = texture;
      under.VtxOffset = va;
      under.IdxOffset = ia;
      under.ElemCount = ni;
      under.UserCallback = nullptr;
      cmds.push_back(under);
      va += nv;
      ia += ni;
      piece(cmd, p.idx_begin, p.idx_end);  // the panel itself
      if (has_line(f)) {
        GlassLine const& l = *f.rewrite.top_line;
        ImU32 const col = straight(l.colour);
        float const y0 = l.from.y - 0.5f, y1 = l.from.y + 0.5f;
        ImVec2 const corners[4] = {ImVec2(l.from.x, y0), ImVec2(l.to.x, y0), ImVec2(l.to.x, y1), ImVec2(l.from.x, y1)};
        for (int q = 0; q < 4; ++q) vtx[va + static_cast<unsigned>(q)] = ImDrawVert{corners[q], white, col};
        unsigned q = 0;
        for (unsigned i : {0u, 1u, 2u, 0u, 2u, 3u}) ix[ia + q++] = static_cast<ImDrawIdx>(i);
        ImDrawCmd line = cmd;
        line.VtxOffset = va;
        line.IdxOffset = ia;
        line.ElemCount = 6;
        cmds.push_back(line);
        va += 4;
        ia += 6;
      }
      cur = p.idx_end;
    }
    piece(cmd, cur, cmd.IdxOffset + cmd.ElemCount);
  }
  list.CmdBuffer.resize(static_cast<int>(cmds.size()));
  std::copy(cmds.begin(), cmds.end(), list.CmdBuffer.Data);
  return true;
}
}  // namespace

void glassify_panel_shapes(ImDrawData& draw_data, std::optional<ImTextureID> texture, ImRect screen) {
  ImFontAtlas const* atlas = ImGui::GetIO().Fonts;
  ImVec2 const white = atlas->TexUvWhitePixel;
  // The appending rewrite addresses its copies through the commands' vertex
  // offsets.
  bool const vtx_offsets = (ImGui::GetIO().BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset) != 0;
  // Reused from frame to frame (UI thread only).
  static std::vector<Primitive> prims;
  static std::vector<std::optional<GlassRewrite>> rewrites;
  static std::vector<std::size_t> cmd_prim_ends;
  for (int li = 0; li < draw_data.CmdListsCount; ++li) {
    ImDrawList& list = *draw_data.CmdLists[li];
    // The appending rewrite makes its own pass over the vertices, and leaves
    // a list without panels as it is.
    if (texture && vtx_offsets && glassify_list_appending(list, *texture, screen, white, atlas->TexID)) continue;
    if (!may_hold_glass(list, white)) continue;
    if (!texture) {
      // Recolour in place: the vertex and index buffers keep their layout.
      for (ImDrawCmd const& cmd : list.CmdBuffer) {
        if (cmd.UserCallback || cmd.TextureId != atlas->TexID) continue;
        prims.clear();
        primitives_of(list, cmd, prims);
        for (Primitive const& p : prims) {
          auto shape = as_glass_rect(list, p, white);
          if (!shape) continue;
          auto rw = rewrite_glass(*shape, false, screen);
          if (!rw) continue;
          ImU32 const col = straight(rw->fill);
          for (unsigned v = p.vtx_begin; v < p.vtx_end; ++v) {
            ImDrawVert& x = list.VtxBuffer[static_cast<int>(v)];
            x.col = (x.col & IM_COL32_A_MASK) == 0 ? (col & ~IM_COL32_A_MASK) : col;
          }
        }
      }
      continue;
    }
    // Which primitives change, found before anything is copied: a list
    // without any stays as it is.
    prims.clear();
    rewrites.clear();
    std::vector<std::size_t>& cmd_ends = cmd_prim_ends;
    cmd_ends.clear();
    bool any = false;
    for (ImDrawCmd const& cmd : list.CmdBuffer) {
      std::size_t const from = prims.size();
      if (!cmd.UserCallback) primitives_of(list, cmd, prims);
      for (std::size_t k = from; k < prims.size(); ++k) {
        std::optional<GlassRewrite> rw;
        if (cmd.TextureId == atlas->TexID)
          if (auto shape = as_glass_rect(list, prims[k], white)) rw = rewrite_glass(*shape, true, screen);
        any = any || rw.has_value();
        rewrites.push_back(rw);
      }
      cmd_ends.push_back(prims.size());
    }
    if (!any) continue;
    ListWriter out(list);
    bool changed = false;
    std::size_t k = 0;
    for (int ci = 0; ci < list.CmdBuffer.Size; ++ci) {
      ImDrawCmd const& cmd = list.CmdBuffer[ci];
      if (cmd.UserCallback) {
        out.pass_cmd(cmd);
        continue;
      }
      out.begin_cmd(cmd, cmd.TextureId);
      std::size_t const end = cmd_ends[static_cast<std::size_t>(ci)];
      while (k < end) {
        std::size_t next = k;
        while (next < end && !rewrites[next]) ++next;
        out.unchanged(prims, k, next, cmd.VtxOffset);
        k = next;
        if (k == end) break;
        Primitive const& p = prims[k];
        std::optional<GlassRewrite> const& rw = rewrites[k];
        ++k;
        changed = true;
        ImU32 const tint = IM_COL32(255, 255, 255, rw->under->tint);
        float const sw = std::max(screen.GetWidth(), 1.0f), sh = std::max(screen.GetHeight(), 1.0f);
        out.begin_cmd(cmd, *texture);
        out.primitive(p, cmd.VtxOffset, [&](ImDrawVert& x) {
          x.uv = ImVec2((x.pos.x - screen.Min.x) / sw, (x.pos.y - screen.Min.y) / sh);
          x.col = (x.col & IM_COL32_A_MASK) == 0 ? (tint & ~IM_COL32_A_MASK) : tint;
        });
        out.begin_cmd(cmd, cmd.TextureId);
        out.primitive(p, cmd.VtxOffset, [](ImDrawVert&) {});
        out.line(*rw->top_line, white);
      }
    }
    if (changed) out.finish(list);
  }
  int vtx = 0, idx = 0;
  for (int li = 0; li < draw_data.CmdListsCount; ++li) {
    vtx += draw_data.CmdLists[li]->VtxBuffer.Size;
    idx += draw_data.CmdLists[li]->IdxBuffer.Size;
  }
  draw_data.TotalVtxCount = vtx;
  draw_data.TotalIdxCount = idx;
}

void paint_glass_backdrop(Painter const& painter, ImRect rect, float radius, std::optional<Shadow> shadow,
                          bool outline) {
  if (shadow) {
    // Expanding rings of falling alpha stand in for a blurred shadow.
    constexpr int kRings = 4;
    for (int i = kRings; i >= 1; --i) {
      float const grow = shadow->spread * static_cast<float>(i) / kRings;
      ImRect r = rect;
      r.Translate(shadow->offset);
      r.Expand(grow);
      auto const a = static_cast<std::uint8_t>(shadow->alpha / (i + 1));
      painter.rect_filled(r, radius + grow, IM_COL32(0, 0, 0, a));
    }
  }
  if (auto tex = glass_texture()) {
    ImRect const screen(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
    float const w = std::max(screen.GetWidth(), 1.0f), h = std::max(screen.GetHeight(), 1.0f);
    painter.list()->PushClipRect(painter.clip().Min, painter.clip().Max);
    painter.list()->AddImageRounded(*tex, rect.Min, rect.Max, ImVec2(rect.Min.x / w, rect.Min.y / h),
                                    ImVec2(rect.Max.x / w, rect.Max.y / h), ImGui::GetColorU32(IM_COL32_WHITE),
                                    radius);
    painter.list()->PopClipRect();
    painter.rect_filled(rect, radius, straight({12, 12, 13, 136}));
  } else {
    painter.rect_filled(rect, radius, kOpaquePanel);
  }
  if (outline) {
    painter.rect_stroke(rect, radius, 1.0f, straight({13, 13, 13, 13}), StrokeSide::Centre);
    painter.line(ImVec2(rect.Min.x + radius, rect.Min.y + 0.5f), ImVec2(rect.Max.x - radius, rect.Min.y + 0.5f), 1.0f,
                 straight({15, 15, 15, 15}));
  }
}

}  // namespace orbel::app::theme
