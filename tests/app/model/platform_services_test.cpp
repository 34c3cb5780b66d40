/*
 * Tests the thin layer between the app and the platform: permissions, wake lock, full screen,
 * opening a folder and device text. Small fakes take the place of the system services and record
 * what they are asked, so a test can check the calls that were made as well as the value returned.
 * The fakes are held by the test and must outlive the helper built on them.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/model/device_info.h"
#include "app/model/full_screen.h"
#include "app/model/permission_helper.h"
#include "app/model/preference.h"
#include "app/model/share_file.h"
#include "app/model/wake_lock.h"

namespace quorvane {
namespace {

// A permission with no entry in state counts as denied. A request is answered from answers, or
// granted if nothing is set there, and the result is written back to state so that a later status
// call sees it.
class FakePermissions : public PermissionService {
 public:
  std::map<Permission, PermissionStatus> state;
  std::map<Permission, PermissionStatus> answers;  // what a request answers (and becomes)
  std::vector<Permission> requested;

  PermissionStatus status(Permission p) override { return state.count(p) ? state[p] : PermissionStatus::denied; }
  PermissionStatus request(Permission p) override {
    // Recorded before the check below, so a request for a permanently denied permission still
    // shows up in the list.
    requested.push_back(p);
    if (state.count(p) && state[p] == PermissionStatus::permanentlyDenied) return state[p];
    auto answer = answers.count(p) ? answers[p] : PermissionStatus::granted;
    state[p] = answer;
    return answer;
  }
};

// Stands in for the explanation dialog. The returned function holds a pointer to this object, so
// the spy must live as long as the helper, and answer is read when the dialog is shown, not when
// fn is called.
struct DialogSpy {
  bool answer = true;
  int shown = 0;
  std::vector<std::string> texts;
  PermissionHelper::ExplanationDialog fn() {
    return [this](const std::vector<std::string>& t) {
      ++shown;
      texts = t;
      return answer;
    };
  }
};

TEST(PermissionHelper, AllGrantedShowsNoDialog) {
  FakePermissions service;
  service.state = {{Permission::storage, PermissionStatus::granted},
                   {Permission::microphone, PermissionStatus::granted}};
  DialogSpy dialog;
  AppLocalizationsEn en;
  PermissionHelper helper(service, en, dialog.fn());
  EXPECT_TRUE(helper.requestSensorSamplePermissions());
  EXPECT_EQ(dialog.shown, 0);
  // With everything granted, the helper must not bother the system with a request either.
  EXPECT_TRUE(service.requested.empty());
}

TEST(PermissionHelper, CancelledExplanationAsksTheSystemNothing) {
  FakePermissions service;
  service.state = {{Permission::storage, PermissionStatus::granted}};
  DialogSpy dialog;
  dialog.answer = false;
  AppLocalizationsEn en;
  PermissionHelper helper(service, en, dialog.fn());
  EXPECT_FALSE(helper.requestSensorSamplePermissions());
  // Storage is already granted, so only the microphone is explained.
  ASSERT_EQ(dialog.texts.size(), 1u);
  EXPECT_EQ(dialog.texts[0],
            "Microphone:\n  Sampling data with velumet(Data is transfered by velumet, which acts as a microphone).");
  EXPECT_TRUE(service.requested.empty());
}

TEST(PermissionHelper, AcceptedExplanationRequestsInOrder) {
  FakePermissions service;
  DialogSpy dialog;
  AppLocalizationsZh zh;
  PermissionHelper helper(service, zh, dialog.fn());
  EXPECT_TRUE(helper.requestSensorSamplePermissions());
  // With an empty state both permissions are missing, and the texts come in the order of the later
  // requests: storage, then microphone.
  ASSERT_EQ(dialog.texts.size(), 2u);
  EXPECT_EQ(dialog.texts[0], "访问设备上的照片和媒体:\n  在记录数据时需要使用存储权限，将数据写入文件并保存。");
  EXPECT_EQ(service.requested, (std::vector<Permission>{Permission::storage, Permission::microphone}));
  EXPECT_TRUE(helper.isPermissionGranted(Permission::microphone));
}

TEST(PermissionHelper, PermanentlyDeniedIsNotExplainedAndFails) {
  FakePermissions service;
  service.state = {{Permission::storage, PermissionStatus::permanentlyDenied}};
  DialogSpy dialog;
  AppLocalizationsEn en;
  PermissionHelper helper(service, en, dialog.fn());
  EXPECT_FALSE(helper.requestSensorSamplePermissions());
  // A permanently denied permission is left out of the explanation although it is still requested.
  ASSERT_EQ(dialog.texts.size(), 1u);
  EXPECT_EQ(dialog.texts[0].rfind("Microphone:", 0), 0u);
  // Storage is asked first and refused, so the microphone is never asked.
  EXPECT_EQ(service.requested, std::vector<Permission>{Permission::storage});
}

TEST(PermissionHelper, DesktopServiceGrantsEverything) {
  GrantingPermissionService service;
  DialogSpy dialog;
  AppLocalizationsEn en;
  EXPECT_TRUE(PermissionHelper(service, en, dialog.fn()).requestSensorSamplePermissions());
  // The spy would have answered yes, so only the count proves that no dialog was shown.
  EXPECT_EQ(dialog.shown, 0);
}

TEST(PermissionHelper, DialogTexts) {
  AppLocalizationsEn en;
  AppLocalizationsZh zh;
  EXPECT_EQ(PermissionHelper::dialogContent({"a", "b"}), "a\nb");
  EXPECT_EQ(PermissionHelper::dialogContent({}), "");
  EXPECT_EQ(PermissionHelper::dialogTitle(zh), "需要以下权限");
  EXPECT_EQ(PermissionHelper::okText(en), "OK");
  EXPECT_EQ(PermissionHelper::cancelText(zh), "取消");
}

// held is the number of acquires minus releases. A doubled acquire shows as 2 and a release
// without an acquire as -1, so both kinds of imbalance are visible.
class FakeWakeLock : public WakeLockService {
 public:
  bool available = true;
  int held = 0;
  bool acquire() override {
    if (available) ++held;
    return available;
  }
  void release() override { --held; }
};

TEST(KXWakeLock, FollowsTheSettingAndTheService) {
  FakeWakeLock service;
  Preference preference;
  {
    // The inner scope ends while the lock is still held, so its destructor has to release it.
    KXWakeLock lock(service);
    preference.wakelock = false;
    EXPECT_FALSE(lock.lockWithPreference(preference));
    EXPECT_EQ(service.held, 0);
    // Nothing is held here, so unlocking must not reach the service, or the count would drop to
    // -1.
    lock.unlockWithPreference();
    EXPECT_EQ(service.held, 0);
    preference.wakelock = true;
    EXPECT_TRUE(lock.lockWithPreference(preference));
    // Locking again reports success but must not acquire a second time, as the single release
    // would then leave one behind.
    EXPECT_TRUE(lock.lock());
    EXPECT_EQ(service.held, 1);
    EXPECT_TRUE(lock.isLocked());
  }
  EXPECT_EQ(service.held, 0);  // released with its holder

  service.available = false;
  KXWakeLock lock(service);
  EXPECT_FALSE(lock.lock());
  EXPECT_FALSE(lock.isLocked());
  // After a failed acquire there is nothing to give back, so the count must stay at 0.
  lock.unlock();
  EXPECT_EQ(service.held, 0);
}

TEST(FullScreen, IsAFlagOnTheDesktop) {
  FullScreen screen;
  screen.enter();
  // Entering twice needs only one exit, since the state is a flag and not a counter.
  screen.enter();
  EXPECT_TRUE(screen.active());
  screen.exit();
  EXPECT_FALSE(screen.active());
}

// Keeps the last folder it was given and answers as told.
class FakeOpener : public FolderOpener {
 public:
  bool answer = true;
  std::string opened;
  bool openFolder(const std::string& folder) override {
    opened = folder;
    return answer;
  }
};

TEST(ShareFile, OpensTheFoldersAndReportsTheOutcome) {
  FakeOpener opener;
  ShareFile share(opener);
  auto ok = share.shareFile("/data/quorvane/records/a.wav", "title");
  // The opener gets the folder that holds the file, not the file path itself.
  EXPECT_EQ(opener.opened, "/data/quorvane/records");
  EXPECT_EQ(ok.flag, ShareFileRFlag::Success);
  EXPECT_EQ(ok.message, "");
  opener.answer = false;
  // A refusal by the opener is reported through the flag.
  EXPECT_EQ(share.shareFile("/x/y.csv").flag, ShareFileRFlag::PlatformUnsupport);
  EXPECT_EQ(enumText(ShareFileRFlag::PlatformUnsupport), "ShareFileRFlag.PlatformUnsupport");
}

TEST(DeviceInfo, TextForm) {
  // The fields are filled by position, and that order differs from the printed one: "desc" is the
  // second field but the last line, and "ann" is the third but appears as User/Phone. The distinct
  // values reveal any mix-up.
  DeviceInfo info{"host", "desc", "ann", "maker", "m1", "p1", "hw", "Debian", "12", "abc"};
  EXPECT_EQ(info.toString(),
            "Name: host\nManu:maker\nModel: m1\nProduct: p1\nHardware: hw\nOS: Debian\nOSVersion: 12\n"
            "User/Phone: ann\nDeviceId: abc\nDescription: desc\n");
}

}  // namespace
}  // namespace quorvane
