// Query row orders, and the progress handle of a new agent job.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "control_api/peer_run.hpp"
#include "control_api/row_order.hpp"
#include "core/job.hpp"
#include "core/random.hpp"

namespace orbel::control_api {
namespace {

// Sorts row numbers with two comparators and checks the orders against hand-written ones and
// against a Python peer. Both checks go through sorted_rows, which picks the comparator from a
// direction and returns row numbers, not values. The random test writes its cases as lines of one
// text, hands them to the peer in a single run and reads two orders per case back in the same
// sequence. The last test stands apart and looks at a newly made job handle.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Direction 0 takes the descending comparator, a negative one asks the general comparator for
// descending and a positive one for ascending. The sort starts from 0, 1, 2 and is stable, so rows
// that compare equal keep the lower row number first.
std::vector<std::uint32_t> sorted_rows(const std::vector<double>& values, const std::vector<std::uint32_t>& keys,
                                       int direction) {
  std::vector<std::uint32_t> rows(values.size());
  std::iota(rows.begin(), rows.end(), 0u);
  std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (direction == 0) return order_rows_descending(a, b, values, keys);
    return order_rows_by_direction(a, b, values, keys, direction < 0);
  });
  return rows;
}

TEST(RowOrderTest, WorkedExampleAndSignedZeros) {
  const std::vector<double> values = {2.0, kNaN, 3.0, 2.0};
  const std::vector<std::uint32_t> keys = {4, 1, 2, 3};
  // Rows 0 and 3 both hold 2.0, so their keys 4 and 3 put row 3 first. Row 1 is NaN and goes last
  // although its key is the smallest. In the ascending case below only the values turn round: row
  // 3 still precedes row 0.
  EXPECT_EQ(sorted_rows(values, keys, 0), (std::vector<std::uint32_t>{2, 3, 0, 1}));   // 3, 2 (3), 2 (4), NaN
  EXPECT_EQ(sorted_rows(values, keys, -1), (std::vector<std::uint32_t>{2, 3, 0, 1}));
  EXPECT_EQ(sorted_rows(values, keys, 1), (std::vector<std::uint32_t>{3, 0, 2, 1}));   // 2 (3), 2 (4), 3, NaN

  // -0.0 below +0.0 whatever the keys; NaN of either sign last in both directions.
  const std::vector<double> zeros = {0.0, -kNaN, -0.0, kNaN, -1.0};
  const std::vector<std::uint32_t> zero_keys = {0, 1, 9, 0, 5};
  // Row 2 (-0.0) precedes row 0 (+0.0) in spite of its key 9 against 0. The two NaN rows are
  // ordered by key alone, row 3 with key 0 before row 1 with key 1, so their sign plays no part.
  EXPECT_EQ(sorted_rows(zeros, zero_keys, 1), (std::vector<std::uint32_t>{4, 2, 0, 3, 1}));
  EXPECT_EQ(sorted_rows(zeros, zero_keys, -1), (std::vector<std::uint32_t>{0, 2, 4, 3, 1}));
  // Without keys each row is its own key.
  const std::vector<std::uint32_t> identity = {0, 1, 2, 3, 4};
  for (int direction : {0, -1, 1}) {
    EXPECT_EQ(sorted_rows(zeros, {}, direction), sorted_rows(zeros, identity, direction)) << direction;
  }
  // Irreflexive on every row, NaN included.
  for (std::uint32_t r = 0; r < zeros.size(); ++r) {
    // The standard sorts need a strict weak order; a comparator that put a row before itself would
    // make the sort undefined.
    EXPECT_FALSE(order_rows_descending(r, r, zeros, zero_keys));
    EXPECT_FALSE(order_rows_by_direction(r, r, zeros, zero_keys, false));
  }
}

TEST(RowOrderTest, RandomRowsMatchNumpyTotalOrderPeer) {
  if (auto missing = testing::python_module_missing("numpy"); !missing.empty()) GTEST_SKIP() << missing;
  core::Xoshiro256 rng(7);
  const std::vector<double> specials = {0.0, -0.0, 1.5, -1.5, std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::denorm_min(), -kNaN, kNaN,
                                        std::bit_cast<double>(std::uint64_t{0x7FF0000000000123}),
                                        std::bit_cast<double>(std::uint64_t{0xFFFFFFFFFFFFFFFF})};
  std::vector<std::vector<double>> cases_values;
  std::vector<std::vector<std::uint32_t>> cases_keys;
  std::string input;
  for (int c = 0; c < 40; ++c) {
    const std::size_t n = 1 + rng.below(120);
    std::vector<double> values(n);
    std::vector<std::uint32_t> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
      switch (rng.below(4)) {
        case 0: values[i] = specials[rng.below(specials.size())]; break;
        case 1: values[i] = static_cast<double>(static_cast<int>(rng.below(7)) - 3); break;  // duplicates
        // Any 64 random bits are taken as a double, so subnormals and NaN payloads can turn up
        // too.
        case 2: values[i] = std::bit_cast<double>(rng.next()); break;                          // any pattern
        default: values[i] = (rng.unit() - 0.5) * 1e6; break;
      }
      // Few distinct keys, so equal values also tie on the key now and then.
      keys[i] = static_cast<std::uint32_t>(rng.below(c % 2 ? 4 : 1u << 31));
    }
    // Values travel as the hex of their bits, since decimal text would lose NaN signs and
    // payloads. Values 0.0 and -0.0 with keys 5 and 2 give the line "0 8000000000000000|5 2".
    for (std::size_t i = 0; i < n; ++i) input += fmt::format("{}{:x}", i ? " " : "", std::bit_cast<std::uint64_t>(values[i]));
    input += "|";
    for (std::size_t i = 0; i < n; ++i) input += fmt::format("{}{}", i ? " " : "", keys[i]);
    input += "\n";
    cases_values.push_back(std::move(values));
    cases_keys.push_back(std::move(keys));
  }
  const auto out = testing::run_python_peer("row_order.py", input);
  ASSERT_TRUE(out.has_value()) << "row_order.py failed";
  std::istringstream lines(*out);
  // A line that is absent reads as an empty order, which fails the comparison because each case
  // has at least one row.
  auto read_order = [&] {
    std::string line;
    std::getline(lines, line);
    std::istringstream items(line);
    std::vector<std::uint32_t> order;
    for (std::uint32_t i; items >> i;) order.push_back(i);
    return order;
  };
  for (std::size_t c = 0; c < cases_values.size(); ++c) {
    // The peer's descending line comes before its ascending one; swapping these two reads would
    // mix up the orders.
    const auto descending = read_order();
    const auto ascending = read_order();
    EXPECT_EQ(sorted_rows(cases_values[c], cases_keys[c], 0), descending) << "case " << c;
    EXPECT_EQ(sorted_rows(cases_values[c], cases_keys[c], -1), descending) << "case " << c;
    EXPECT_EQ(sorted_rows(cases_values[c], cases_keys[c], 1), ascending) << "case " << c;
  }
}

// An agent job's handle is the foundation's: labelled, state 0, nothing else
// yet, a clear flag, each handle with one owner.
TEST(RowOrderTest, NewAgentJobHandle) {
  const core::JobHandle job = core::new_job_handle("ppr on sc-1");
  const core::ProgressSnapshot s = core::progress_snapshot(job.progress);
  EXPECT_EQ(s.label, "ppr on sc-1");
  EXPECT_EQ(s.state, core::kProgressCreated);
  EXPECT_FALSE(s.message.has_value());
  EXPECT_EQ(s.stage, "");
  EXPECT_FALSE(s.total.has_value());
  EXPECT_EQ(s.done, 0u);
  EXPECT_FALSE(s.finished());
  EXPECT_GE(s.elapsed_seconds, 0.0);
  ASSERT_NE(job.cancel, nullptr);
  EXPECT_FALSE(job.cancel_requested());
  // A count of one shows that neither the maker of the handle nor the snapshot taken above still
  // shares the flag.
  EXPECT_EQ(job.cancel.use_count(), 1);
  EXPECT_EQ(job.progress.record().use_count(), 1);
}

}  // namespace
}  // namespace orbel::control_api
