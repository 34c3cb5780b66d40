/*
 * Drives the about page, and the debug screen reached from it, the way a user would: pages are
 * pushed on a navigator, widgets are found and clicked by name, and their texts are compared. Each
 * test goes through open(), which builds the page from one fixed set of build settings, so the
 * expected strings repeat those values. The version text comes after the page is already up, so a
 * test has to settle the UI before reading it. The last test also starts a simulated device and
 * waits until the plug-in's answer reaches the debug screen.
 */
#include "app/ui/shell/page_about.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>

#include "app/ui/shell/kit/widget_title_bar.h"
#include "tests/app/ui/shell/shell_fixture.h"
#include "tests/support/sim_devices.h"

namespace quorvane {
namespace {

// websiteUrl and websiteHost are separate because the row shows the host while a press opens the
// full address. The two rights texts differ so that the language tests can tell which one was
// taken.
BuildSettings settings() {
  BuildSettings s;
  s.version = "1.2.3";
  s.buildNumber = "45";
  s.supportPhone = "+49 30 1234567";
  s.websiteUrl = "https://quorvane.example/";
  s.websiteHost = "quorvane.example";
  s.supportEmail = "support@quorvane.example";
  s.privacyUrl = "https://quorvane.example/privacy";
  s.eulaUrl = "https://quorvane.example/eula";
  s.rightsEn = "Quorvane Instruments, 2021-2026";
  s.rightsZh = "Quorvane 仪器, 2021-2026";
  return s;
}

class AboutTest : public testing::ShellTest {
 protected:
  // The about page must not be the bottom of the stack, or back() would have nothing to return to.
  // After a back() the depth is 1, so a second call pushes only the new about page.
  AboutPage* open() {
    if (ui.navigator().depth() == 0) ui.navigator().push(new Page);
    auto* about = new AboutPage(platform, settings());
    ui.navigator().push(about);
    return about;
  }
  QString text(const QString& name) {
    QWidget* w = ui.find(name);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return "<none>";
  }
  testing::UiHarness ui;
};

TEST_F(AboutTest, VersionAfterItsLoadAndDebugModeOnTheSixthPress) {
  AboutPage* about = open();
  // Read before settle() on purpose: version and build number are still empty, leaving only the
  // plus sign between them.
  EXPECT_EQ(text(AboutPage::kVersion), "+") << "until the version information comes";
  ui.settle();
  EXPECT_EQ(text(AboutPage::kVersion), "1.2.3+45");
  // Presses 1 to 5 must change nothing and press 6 switches the mode on. Press 7 shows that it
  // stays on and, as the whole history is compared, that the notice is not repeated.
  for (int press = 1; press <= 7; ++press) {
    SCOPED_TRACE(press);
    ASSERT_TRUE(ui.click(AboutPage::kVersion));
    const bool on = press >= 6;
    EXPECT_EQ(about->debugMode(), on);
    EXPECT_EQ(ui.find(AboutPage::kDebug) != nullptr, on);
    EXPECT_EQ(ui.notices().history(), on ? QStringList{"Enter debug mode"} : QStringList{}) << "told once";
  }
  EXPECT_EQ(text(QString(AboutPage::kDebug) + ".text"), "Debug Information");
  ui.screenshot("about-debug-en");

  // A new opening starts again.
  ui.navigator().back();
  ui.settle();
  about = open();
  ui.settle();
  EXPECT_FALSE(about->debugMode());
  EXPECT_EQ(about->taps(), 0);
  EXPECT_FALSE(ui.find(AboutPage::kDebug));
  // Five presses stay one short of the sixth. Had the count of the first page survived, the debug
  // entry would already show here.
  for (int press = 1; press <= 5; ++press) ASSERT_TRUE(ui.click(AboutPage::kVersion));
  EXPECT_FALSE(ui.find(AboutPage::kDebug));
}

TEST_F(AboutTest, RowsAndAgreementsOpenTheirLinks) {
  open();
  ui.settle();
  struct Case {
    const char* row;
    QString shown;  // "" for the agreement buttons
    QString link;
  };
  const Case cases[] = {
      {AboutPage::kPhone, "+49 30 1234567", "tel:+49 30 1234567"},
      {AboutPage::kWebsite, "quorvane.example", "https://quorvane.example/"},
      {AboutPage::kEmail, "support@quorvane.example", "mailto:support@quorvane.example"},
      {AboutPage::kPrivacy, "", "https://quorvane.example/privacy"},
      {AboutPage::kEula, "", "https://quorvane.example/eula"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // A row keeps its text in a child named after it with ".text" added; the agreement buttons
    // carry their own text, compared after the loop.
    if (!c.shown.isEmpty()) {
      EXPECT_EQ(text(QString(c.row) + ".text"), c.shown);
    }
    // Emptied for each case, so the comparison with a one-element list proves that this click
    // opened one link and no other.
    platform.links.clear();
    ASSERT_TRUE(ui.click(c.row));
    EXPECT_EQ(platform.links, QStringList{c.link});
  }
  EXPECT_EQ(text(AboutPage::kPrivacy), "Privacy Agreement");
  EXPECT_EQ(text(AboutPage::kEula), "EULA");
  EXPECT_EQ(text(AboutPage::kRights), "Quorvane Instruments, 2021-2026");
  EXPECT_EQ(text("about.reserved"), "All Rights Reserved.");
  EXPECT_EQ(text("about.product"), "Quorvane");
  EXPECT_EQ(text(TitleBar::kTitle), "About");
  ui.screenshot("about-en");
}

TEST_F(AboutTest, ChineseTextsWhileTheDebugTextsStayEnglish) {
  // Chosen before open(), so the page is built with this language active.
  AppLocalizations::setActive("zh");
  open();
  ui.settle();
  const std::pair<const char*, QString> texts[] = {{TitleBar::kTitle, "关于"},
                                                   {AboutPage::kPrivacy, "隐私协议"},
                                                   {AboutPage::kEula, "用户协议"},
                                                   {AboutPage::kRights, "Quorvane 仪器, 2021-2026"},
                                                   {"about.product", "Quorvane"}};
  for (const auto& [name, expected] : texts) {
    EXPECT_EQ(text(name), expected);
    QFontMetrics metrics(ui.find(name)->font());
    // The text comparison would pass even if the font could not draw it. toUcs4() gives whole code
    // points, so a character outside the 16-bit range is not split in two.
    for (char32_t c : expected.toUcs4()) EXPECT_TRUE(metrics.inFontUcs4(c)) << name;
  }
  for (int press = 0; press < 6; ++press) ui.click(AboutPage::kVersion);
  EXPECT_EQ(ui.notices().history(), QStringList{"Enter debug mode"});
  EXPECT_EQ(text(QString(AboutPage::kDebug) + ".text"), "Debug Information");
  ui.screenshot("about-debug-zh");
  ASSERT_TRUE(ui.click(AboutPage::kDebug));
  EXPECT_EQ(text(TitleBar::kTitle), "Debug Information");
}

TEST_F(AboutTest, DebugScreenShowsTheComputerAndThePluginsAnswer) {
  testing::SimDevices devices(ui.scheduler(), QUORVANE_PLUGIN_FILE, dataDir() / "sim");
  std::string error;
  ASSERT_TRUE(devices.start(R"({"key": "mic", "name": "Measurement Microphone", "id": "sim-microphone"})", "", &error))
      << error;
  open();
  for (int press = 0; press < 6; ++press) ui.click(AboutPage::kVersion);
  ASSERT_TRUE(ui.click(AboutPage::kDebug));
  auto* debug = qobject_cast<DebugPage*>(ui.navigator().top());
  ASSERT_TRUE(debug);
  EXPECT_EQ(text(TitleBar::kTitle), "Debug Information");
  // The answer comes asynchronously, so each round settles the UI and looks again. An error text
  // counts as an answer too, as it makes inputsText() non-empty.
  ASSERT_TRUE(ui.scheduler().pumpUntil([&] {
    ui.settle();
    return !debug->inputsText().isEmpty();
  }));
  // Compared with its spaces: "Manu:" has none after the colon, while the other empty fields have
  // one.
  EXPECT_EQ(text(DebugPage::kDevice),
            "Name: bench-pc\nManu:\nModel: \nProduct: \nHardware: \nOS: Debian GNU/Linux 12\nOSVersion: 12\n"
            "User/Phone: tester\nDeviceId: 0123abcd\nDescription: \n");
  // The plug-in does not serve the call: its error is what the screen shows.
  EXPECT_EQ(text(DebugPage::kInputs),
            "No implementation found for method getAllAudioInputAndUsbDevices on channel brelix");
  ui.screenshot("debug-en");
  // Both pages are closed while the devices still run: devices is a local and is destroyed before
  // the fixture's ui.
  ui.navigator().back();
  ui.settle();
  ui.navigator().back();
  ui.settle();
}

}  // namespace
}  // namespace quorvane
