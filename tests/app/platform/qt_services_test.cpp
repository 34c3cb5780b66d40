/*
 * Tests the desktop services against real Qt and system facilities, replacing only what would
 * disturb the user's session. The wake lock talks to a private message bus with a fake screen
 * saver, and folder opening is caught by a URL handler. The home folder tests change environment
 * variables of the whole process and put them back, since later tests see the same environment.
 * Results that arrive through the event loop are awaited with spin.
 */
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/l10n/app_localizations.h"
#include "app/model/preference.h"
#include "app/model/share_file.h"
#include "app/platform/dbus_wake_lock.h"
#include "app/platform/desktop_folder_opener.h"
#include "app/platform/host_device_info.h"
#include "app/platform/permission_dialog.h"
#include "app/platform/qt_locale_service.h"
#include "tests/app/platform/spin_event_loop.h"
#include "tests/support/data_dir_test.h"

namespace quorvane {
namespace {

using testing::spin;

TEST(DbusWakeLock, WithoutABusTheLockStaysOff) {
  auto none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
  {
    // The inner scope ends the lock before its connection is closed by name. Releasing after a
    // failed acquire must do no harm.
    DbusWakeLock lock(none);
    EXPECT_FALSE(lock.acquire());
    lock.release();
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

// Stands in for the desktop's screen saver on a private bus.
class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
 public:
  int inhibits = 0;
  QList<uint> released;
 public slots:
  uint Inhibit(const QString& application, const QString& reason) {
    EXPECT_EQ(application, "quorvane");
    EXPECT_FALSE(reason.isEmpty());
    ++inhibits;
    // A fixed cookie, so the test can tell that the lock hands back the one it was given.
    return 42;
  }
  void UnInhibit(uint cookie) { released.push_back(cookie); }
};

class PrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // --nofork keeps the daemon as the direct child, so the kill in TearDown reaches it.
    // --print-address=1 writes its address to standard output, where the test reads it.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // Only a missing daemon skips; one slow to start on a loaded machine is waited for.
    if (!daemon_.waitForStarted(30000)) {
      if (daemon_.error() == QProcess::FailedToStart) GTEST_SKIP() << "no dbus-daemon on this machine";
      FAIL() << "dbus-daemon did not start: " << daemon_.errorString().toStdString();
    }
    // Waits for a complete line, so the address is not read half-written; trimmed() then removes
    // the line break.
    ASSERT_TRUE(spin([&] { return daemon_.canReadLine(); }));
    QString address = QString::fromUtf8(daemon_.readLine()).trimmed();
    bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("private")));
    ASSERT_TRUE(bus_->isConnected());
  }
  void TearDown() override {
    // Our own reference goes first, because Qt keeps a connection open while any QDBusConnection
    // object still refers to it.
    bus_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("private"));
    // After a skipped or failed start there is no process to kill.
    if (daemon_.state() != QProcess::NotRunning) {
      daemon_.kill();
      EXPECT_TRUE(daemon_.waitForFinished(30000)) << "dbus-daemon outlived its kill";
    }
  }
  QProcess daemon_;
  std::unique_ptr<QDBusConnection> bus_;
};

// The bus works here but nobody owns the screen saver's name, unlike the test above, where the
// connection itself fails.
TEST_F(PrivateBus, MissingServiceLeavesTheLockOff) {
  DbusWakeLock lock(*bus_);
  EXPECT_FALSE(lock.acquire());
}

TEST_F(PrivateBus, InhibitsAndReleasesWithTheCookie) {
  FakeScreenSaver saver;
  // The object is registered before the service name, so it is already in place once the name can
  // be found. ExportAllSlots makes Inhibit and UnInhibit callable over the bus.
  ASSERT_TRUE(bus_->registerObject(DbusWakeLock::kPath, &saver, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus_->registerService(DbusWakeLock::kService));
  {
    DbusWakeLock lock(*bus_);
    EXPECT_TRUE(lock.acquire());
    // A second acquire succeeds without a second request, which is why the count below stays at 1.
    EXPECT_TRUE(lock.acquire());
    EXPECT_EQ(saver.inhibits, 1);
  }
  // Nothing releases the lock explicitly, so the end of its scope must do it. The call arrives
  // through the event loop and has to be awaited.
  EXPECT_TRUE(spin([&] { return !saver.released.isEmpty(); }));
  EXPECT_EQ(saver.released, QList<uint>{42});
  bus_->unregisterService(DbusWakeLock::kService);
  bus_->unregisterObject(DbusWakeLock::kPath);
}

class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

TEST(DesktopFolderOpener, OpensTheFileFolder) {
  UrlCatcher catcher;
  // Routes file URLs to the catcher, so no file manager opens. Qt finds the slot by its name,
  // "open", and the handler must be removed before the catcher is destroyed.
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
  DesktopFolderOpener opener;
  ShareFile share(opener);
  auto result = share.shareFile("/data/quorvane/records/a.wav", "");
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  EXPECT_EQ(result.flag, ShareFileRFlag::Success);
  ASSERT_EQ(catcher.opened.size(), 1);
  // The folder holding the recording is opened, not the recording itself.
  EXPECT_EQ(catcher.opened[0], QUrl::fromLocalFile(QStringLiteral("/data/quorvane/records")));
}

TEST(QtLocaleService, ListsTheSystemsLanguages) { EXPECT_FALSE(QtLocaleService().uiLanguages().empty()); }

TEST(HostDeviceInfo, FillsTheDesktopFields) {
  auto info = readHostDeviceInfo();
  EXPECT_FALSE(info.os.empty());
  EXPECT_TRUE(info.manu.empty());
  EXPECT_TRUE(info.hardware.empty());
  EXPECT_EQ(info.toString().rfind("Name: " + info.name + "\n", 0), 0u);
}

TEST(HostDeviceInfo, DataFolderLiesInTheDocumentsFolder) {
  auto home = testing::makeTempDir();
  std::string oldHome = qEnvironmentVariable("HOME").toStdString();
  // HOME and XDG_CONFIG_HOME both point into the temporary folder, so the user's own configured
  // documents folder does not decide the result.
  qputenv("HOME", QByteArray::fromStdString(home.string()));
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / "config").string()));
  unsetenv("QUORVANE_DATA_DIR");
  installDocumentsFolder();
  std::string documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  EXPECT_EQ(Preference::getAppDirectory(), documents + "/quorvane");
  EXPECT_TRUE(std::filesystem::is_directory(documents + "/quorvane"));
  // The provider outlives this test unless it is cleared, and it would go on naming a folder that
  // is deleted below.
  Preference::setDocumentsDirectoryProvider(nullptr);
  qputenv("HOME", QByteArray::fromStdString(oldHome));
  qunsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(home);
}

// Without HOME the documents folder, and the data folder in it, lie in the user's home from the
// user database, not at the root of the file system; without an entry there the start is refused.
TEST(HostDeviceInfo, WithoutHomeTheUserDatabaseNamesTheHome) {
  const passwd* entry = ::getpwuid(::getuid());
  // Without an absolute home path in the database there is nothing to compare with, so the test is
  // skipped.
  if (!entry || !entry->pw_dir || entry->pw_dir[0] != '/') GTEST_SKIP() << "this user has no home in the database";
  const std::string home = entry->pw_dir;
  const std::string oldHome = qEnvironmentVariable("HOME").toStdString();
  // An empty HOME must be treated like a missing one.
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "HOME empty" : "HOME unset");
    if (empty) {
      qputenv("HOME", "");
    } else {
      qunsetenv("HOME");
    }
    // No value means success; a value would carry the reason for refusing. HOME itself must be
    // filled in as well, because the documents folder is derived from it.
    EXPECT_FALSE(settleHomeFolder().has_value());
    EXPECT_EQ(qEnvironmentVariable("HOME").toStdString(), home);
    const std::string documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    EXPECT_EQ(documents.rfind(home, 0), 0u) << documents;
  }
  qputenv("HOME", QByteArray::fromStdString(oldHome));
  // A user the database does not know (a container's arbitrary id): refused with the reason.
  const pid_t child = ::fork();
  // A child process is used because giving up root by setuid cannot be undone. It leaves by _exit,
  // which skips the exit handlers and static destructors copied from the parent, and reports
  // through its exit code.
  if (child == 0) {
    uid_t unknown = 54321;
    while (::getpwuid(unknown)) ++unknown;
    // 77 tells the parent that the user could not be changed, which leads to a skip instead of a
    // failure.
    if (::setuid(unknown) != 0) _exit(77);
    ::unsetenv("HOME");
    const auto refused = settleHomeFolder();
    if (!refused || std::getenv("HOME")) _exit(1);
    const std::string id = std::to_string(unknown);
    // Codes 2 and 3 tell a wrong English text from a wrong Chinese one; each must name both the
    // missing variable and the user id.
    if (refused->en.find("HOME is not set") == std::string::npos || refused->en.find(id) == std::string::npos) _exit(2);
    if (refused->zh.find("HOME 未设置") == std::string::npos || refused->zh.find(id) == std::string::npos) _exit(3);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit code, so this is checked before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "only root can become another user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PermissionDialog, TextsAndButtons) {
  AppLocalizationsZh zh;
  // The dialog gets no parent, so the unique_ptr is its only owner.
  std::unique_ptr<QMessageBox> box(createPermissionDialog(nullptr, zh, {"a", "b"}));
  EXPECT_EQ(box->windowTitle(), QString::fromUtf8("需要以下权限"));
  // The permissions appear one per line, in the order given.
  EXPECT_EQ(box->text(), QStringLiteral("a\nb"));
  QStringList labels;
  for (auto* button : box->buttons()) labels << button->text();
  EXPECT_TRUE(labels.contains(QString::fromUtf8("取消")));
  EXPECT_TRUE(labels.contains(QString::fromUtf8("确定")));
}

}  // namespace
}  // namespace quorvane

#include "qt_services_test.moc"
