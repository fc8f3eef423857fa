#include "printconv/delivery/delivery_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "printconv/job/job_ui.h"
#include "tests/support/temp_dir.h"

namespace printconv {
namespace {

using namespace std::chrono_literals;

// A wait dialog that records what happened and can press "Stop" on its own.
class RecordingDialog final : public WaitDialog {
  public:
    explicit RecordingDialog(std::unique_ptr<WaitDialog> inner) : inner_(std::move(inner)) {}
    void run() override {
        ran = true;
        inner_->run();
    }
    void close() override {
        closedByWaiter = true;
        inner_->close();
    }
    void stop() { inner_->close(); }  // the user's "Stop"

    std::atomic<bool> ran{false};
    std::atomic<bool> closedByWaiter{false};

  private:
    std::unique_ptr<WaitDialog> inner_;
};

std::unique_ptr<RecordingDialog> make_dialog() {
    return std::make_unique<RecordingDialog>(make_headless_ui()->create_wait_dialog());
}

TEST(DeliveryLock, FreeLockIsTakenAtOnceAndStaysInPlace) {
    brevilo_test::TempDir dir;
    auto dialog = make_dialog();
    {
        auto lock = acquire_delivery_lock(dir.path(), *dialog);
        ASSERT_TRUE(lock);
        EXPECT_FALSE(dialog->ran);
        // Held: a second opener is refused.
        EXPECT_EQ(platform::open_or_create_locked(delivery_lock_path(dir.path())).error,
                  platform::OpenError::SharingViolation);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Sendepdf.inf"));
    EXPECT_TRUE(platform::open_or_create_locked(delivery_lock_path(dir.path())));
}

TEST(DeliveryLock, WaitsUntilTheHolderLetsGo) {
    brevilo_test::TempDir dir;
    auto held = platform::open_or_create_locked(delivery_lock_path(dir.path()));
    ASSERT_TRUE(held);
    std::thread holder([&] {
        std::this_thread::sleep_for(150ms);
        held.file.close();
    });
    auto dialog = make_dialog();
    auto lock = acquire_delivery_lock(dir.path(), *dialog, 20ms);
    holder.join();
    EXPECT_TRUE(lock);
    EXPECT_TRUE(dialog->ran);
    EXPECT_TRUE(dialog->closedByWaiter);
}

// The waiter is woken by the holder's letting go, not by its retry interval: with an interval of
// an hour the wait still ends with the lock, for a holder in this process (another open of the
// file is another holder to flock) and for one in another process, also when the holder's file
// was replaced under the name while it held it.
TEST(DeliveryLock, WaiterWakesWhenTheHolderLetsGo) {
    struct Case {
        const char* name;
        bool replaceFile;
    };
    for (const Case& c : {Case{"same file", false}, Case{"file replaced while held", true}}) {
        SCOPED_TRACE(c.name);
        brevilo_test::TempDir dir;
        const auto path = delivery_lock_path(dir.path());
        auto held = platform::open_or_create_locked(path);
        ASSERT_TRUE(held);
        auto dialog = make_dialog();
        std::thread holder([&] {
            // Let the waiter start waiting first (if it has not, it finds the lock free: fine).
            std::this_thread::sleep_for(100ms);
            if (c.replaceFile) {
                std::filesystem::remove(path);
                // The new file under the name: the waiter must follow the name to it.
                std::this_thread::sleep_for(50ms);
            }
            held.file.close();
        });
        auto lock = acquire_delivery_lock(dir.path(), *dialog, std::chrono::hours(1));
        holder.join();
        ASSERT_TRUE(lock);
        EXPECT_TRUE(dialog->closedByWaiter);
        // The lock obtained is the one under the name now.
        EXPECT_EQ(platform::open_or_create_locked(path).error,
                  platform::OpenError::SharingViolation);
    }
}

TEST(DeliveryLock, StopEndsTheWaitWithoutALock) {
    brevilo_test::TempDir dir;
    auto held = platform::open_or_create_locked(delivery_lock_path(dir.path()));
    ASSERT_TRUE(held);
    auto dialog = make_dialog();
    std::thread user([&] {
        std::this_thread::sleep_for(100ms);
        dialog->stop();
    });
    // A long retry interval: only the stop can end the wait this soon.
    auto lock = acquire_delivery_lock(dir.path(), *dialog, 60s);
    user.join();
    EXPECT_FALSE(lock);
}

TEST(DeliveryLock, OtherFailuresGiveNoLockAndNoWait) {
    brevilo_test::TempDir dir;
    auto dialog = make_dialog();
    EXPECT_FALSE(acquire_delivery_lock(dir.path() / "missing" / "folder", *dialog));
    EXPECT_FALSE(dialog->ran);
}

}  // namespace
}  // namespace printconv
