// The call digest: its canonical text and the hash over it.

#include <cstdio>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "control/args_digest.hpp"
#include "core/json/json.hpp"

namespace orbel::test {
namespace {

using control::args_digest;
using control::args_digest_text;

// Bad JSON is reported as a failure, and a default value is returned so that the calling test can
// go on.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// What xxhsum (the reference tool of the hash) prints for the bytes; empty
// when the tool is missing.
std::string xxhsum_h3(const std::string& bytes) {
  if (std::system("command -v xxhsum >/dev/null 2>&1") != 0) return {};
  // The process ID keeps test processes that run at the same time from sharing a file.
  const std::string path = "/tmp/orbel-digest-" + std::to_string(::getpid()) + ".txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before xxhsum reads it.
  std::ofstream(path, std::ios::binary) << bytes;
  std::string out;
  if (FILE* p = ::popen(("xxhsum -H3 '" + path + "'").c_str(), "r")) {
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  std::remove(path.c_str());
  // "XXH3 (<path>) = <16 hex>" or "<16 hex>  <path>", by version.
  auto eq = out.find(" = ");
  // Skips the three characters of " = " and takes the 16 hex digits of a 64-bit hash.
  if (eq != std::string::npos) return out.substr(eq + 3, 16);
  return out.substr(0, 16);
}

TEST(ArgsDigest, ExampleMatchesXxhsumPeer) {
  const auto value = parsed(R"({"b":1,"a":[true,null]})");
  EXPECT_EQ(args_digest_text("q", value), R"(["q",{"a":[true,null],"b":1}])");
  const std::string peer = xxhsum_h3(R"(["q",{"a":[true,null],"b":1}])");
  // Skipping returns from the test, so both digest comparisons below run only where the tool is
  // installed; the canonical text is checked everywhere.
  if (peer.empty()) GTEST_SKIP() << "xxhsum is not installed (Debian package xxhash, scripts/install-deps.sh)";
  EXPECT_EQ(args_digest("q", value), peer);
  EXPECT_EQ(args_digest("q", value), "429bb5646f61c920");
}

TEST(ArgsDigest, KeyOrderNeverMatters) {
  // Object keys are sorted at every depth here, down to the objects inside the array.
  const std::string expected = args_digest("tool", parsed(R"({"a":{"x":1,"y":[{"m":1,"n":2}]},"b":"t"})"));
  for (auto text : {R"({"b":"t","a":{"y":[{"n":2,"m":1}],"x":1}})", R"({"a":{"y":[{"m":1,"n":2}],"x":1},"b":"t"})"})
    EXPECT_EQ(args_digest("tool", parsed(text)), expected) << text;
  // A value kept in input order (not a sorted value tree) is sorted for the digest.
  json::Object unsorted;
  // Appending b before a, and y before x below, gives an order that differs from the sorted one at
  // both levels.
  unsorted.append("b", json::Value("t"));
  json::Object inner;
  inner.append("y", json::Value(json::Value::Array{parsed(R"({"n":2,"m":1})")}));
  inner.append("x", json::Value(std::uint64_t{1}));
  unsorted.append("a", json::Value(std::move(inner)));
  EXPECT_EQ(args_digest("tool", json::Value(std::move(unsorted))), expected);
  // The name and the value both count.
  EXPECT_NE(args_digest("tool2", parsed(R"({"a":1})")), args_digest("tool", parsed(R"({"a":1})")));
  // The canonical texts are 1 and 1.0, so an integer and a double of equal value have different
  // digests.
  EXPECT_NE(args_digest("tool", parsed(R"({"a":1})")), args_digest("tool", parsed(R"({"a":1.0})")));
}

TEST(ArgsDigest, CanonicalTextOfScalars) {
  struct Case {
    json::Value value;
    const char* text;
  };
  // Doubles keep a mark of their type, as in 1.0, and infinity becomes null because JSON has no
  // number for it. Control characters below 0x20, quotes and backslashes are escaped; slashes,
  // 0x7f and other Unicode text stay as they are.
  const std::vector<Case> cases = {
      {json::Value(1.0), "1.0"},
      {json::Value(1e16), "1e+16"},
      {json::Value(-0.0), "-0.0"},
      {json::Value(5e-324), "5e-324"},
      {json::Value(0.1), "0.1"},
      {json::Value(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {json::Value(std::int64_t{-3}), "-3"},
      {json::Value(std::numeric_limits<double>::infinity()), "null"},
      {json::Value("\b\t\n\f\r\x01\x1f\"\\"), R"("\b\t\n\f\r\u0001\u001f\"\\")"},
      {json::Value("a/b"), R"("a/b")"},
      {json::Value("\u2028\u2029"), "\"\u2028\u2029\""},
      {json::Value("ünï ✓ 𝄞"), R"("ünï ✓ 𝄞")"},
      {json::Value("\x7f"), "\"\x7f\""},
  };
  // A scalar is wrapped with the name too, so 0.1 gives ["n",0.1].
  for (auto const& k : cases) EXPECT_EQ(args_digest_text("n", k.value), std::string(R"(["n",)") + k.text + "]") << k.text;
}

}  // namespace
}  // namespace orbel::test
