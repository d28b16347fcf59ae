// The hand-over channels: a closable queue and a one-slot reply channel.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/channel.hpp"

namespace orbel::core {
namespace {

using namespace std::chrono_literals;

TEST(Queue, KeepsOrderAcrossSendersAndRefusesSendsOnceClosed) {
  auto [tx, rx] = make_queue<int>();
  auto tx2 = tx;
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(tx2.send(2));
  rx.close();
  EXPECT_FALSE(tx.send(3));
  EXPECT_TRUE(tx2.closed());
  // What was queued before the close is still taken, without waiting.
  EXPECT_EQ(rx.try_receive(), 1);
  EXPECT_EQ(rx.receive_for(60s), 2);
  EXPECT_EQ(rx.receive_for(60s), std::nullopt);  // closed and empty: at once
}

TEST(Queue, DroppingTheReceiverClosesItAndAWaitingReceiverWakes) {
  QueueSender<std::string> kept;
  {
    auto [tx, rx] = make_queue<std::string>();
    kept = tx;
    std::thread producer([tx = tx] { tx.send("late"); });
    EXPECT_EQ(rx.receive_for(60s), "late");
    producer.join();
    EXPECT_EQ(rx.try_receive(), std::nullopt);
    EXPECT_EQ(rx.receive_for(1ms), std::nullopt);  // open and empty: the wait runs out
  }
  EXPECT_FALSE(kept.send("nobody"));
  EXPECT_FALSE(QueueSender<int>().send(1));
}

TEST(Queue, TheSendHookRunsAfterEachQueuedItemAndNotForARefusedOne) {
  auto [tx, rx] = make_queue<int>();
  std::vector<std::optional<int>> seen;  // what the consumer could take when woken
  EXPECT_TRUE(tx.send(1));               // before the hook: no call
  rx.set_on_send([&, &r = rx] { seen.push_back(r.try_receive()); });
  EXPECT_TRUE(tx.send(2));
  std::thread other([tx = tx] { tx.send(3); });
  other.join();
  rx.set_on_send({});
  EXPECT_TRUE(tx.send(4));
  rx.set_on_send([&] { seen.push_back(-1); });
  rx.close();
  EXPECT_FALSE(tx.send(5));
  // Each woken take finds an item already queued (1 was waiting first).
  EXPECT_EQ(seen, (std::vector<std::optional<int>>{1, 2}));
  EXPECT_EQ(rx.try_receive(), 3);
  EXPECT_EQ(rx.try_receive(), 4);
}

TEST(ReplyChannel, OneValueAtMost) {
  auto [tx, rx] = make_reply_channel<int>();
  auto clone = tx.clone();
  EXPECT_TRUE(clone.send(7));
  EXPECT_FALSE(tx.send(8));
  auto [value, end] = rx.receive_for(60s);
  EXPECT_EQ(value, 7);
}

TEST(ReplyChannel, ReceiverLearnsAtOnceWhenTheLastSenderIsDropped) {
  auto [tx, rx] = make_reply_channel<int>();
  auto clone = tx.clone();
  { auto gone = std::move(tx); }
  // One sender is left: the wait runs out.
  EXPECT_EQ(rx.receive_for(1ms).second, ReplyEnd::TimedOut);
  std::thread job([c = std::move(clone)] {});
  job.join();
  auto [value, end] = rx.receive_for(60s);
  EXPECT_EQ(value, std::nullopt);
  EXPECT_EQ(end, ReplyEnd::Dropped);
}

TEST(ReplyChannel, SendingToAGoneReceiverFailsQuietly) {
  ReplySender<std::vector<int>> tx;
  {
    auto [t, rx] = make_reply_channel<std::vector<int>>();
    tx = t;
    EXPECT_TRUE(tx.receiver_alive());
  }
  EXPECT_FALSE(tx.receiver_alive());
  EXPECT_FALSE(tx.send({1, 2, 3}));
}

TEST(ReplyChannel, AValueSentFromAnotherThreadWakesTheReceiver) {
  auto [tx, rx] = make_reply_channel<std::string>();
  std::thread job([tx = tx.clone()] { tx.send("answer"); });
  auto [value, end] = rx.receive_for(60s);
  job.join();
  EXPECT_EQ(value, "answer");
}

}  // namespace
}  // namespace orbel::core
