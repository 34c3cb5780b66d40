#include "app/ui/shell/my_app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>

#include "app/ui/manage/records_common.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/widget_notification.h"
#include "app/ui/shell/main_window.h"
#include "app/ui/shell/page_home.h"
#include "app/ui/shell/qt_control_texts.h"
#include "tests/app/ui/shell/shell_fixture.h"

namespace quorvane {
namespace {

class Languages : public LocaleService {
 public:
  explicit Languages(std::vector<std::string> list) : list_(std::move(list)) {}
  std::vector<std::string> uiLanguages() const override { return list_; }

 private:
  std::vector<std::string> list_;
};

class MyAppTest : public testing::ShellTest {
 protected:
  testing::ManualScheduler scheduler;
};

TEST_F(MyAppTest, LanguageLookAndWindowFromTheSystemsLanguages) {
  struct Case {
    std::vector<std::string> languages;
    std::string code;
    QString cancel;  // Qt's own text for its standard Cancel button
  };
  const Case cases[] = {
      {{"zh-Hans-CN", "en-US"}, "zh", "取消"},
      {{"de-DE", "zh-TW"}, "zh", "取消"},
      {{"en-GB", "zh-CN"}, "en", "Cancel"},
      {{"fr-FR"}, "en", "Cancel"},
      {{}, "en", "Cancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code + " from " + (c.languages.empty() ? std::string("nothing") : c.languages.front()));
    Languages locale(c.languages);
    MyApp app(scheduler, locale, platform);
    EXPECT_EQ(app.languageCode(), c.code);
    EXPECT_EQ(AppLocalizations::active().languageCode(), c.code);
    EXPECT_EQ(app.controlTextsInstalled(), c.code == "zh");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), c.cancel);
    EXPECT_EQ(app.window().windowTitle(), "Quorvane") << "in both languages";
    EXPECT_EQ(app.window().width(), 540);
    EXPECT_GT(app.window().height(), app.window().width()) << "portrait";
    EXPECT_EQ(app.window().navigator()->depth(), 1);
    EXPECT_EQ(app.window().navigator()->top(), &app.home());
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor(0x21, 0x96, 0xF3));
  }
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel") << "removed with the app";
}

// A data folder that is a file, or that cannot be made, is told on the window as it opens, in
// the user's language; a usable folder tells nothing.
TEST_F(MyAppTest, ADataFolderThatCannotHoldFilesIsToldAtOpen) {
  const std::filesystem::path file = dataDir() / "a-file";
  std::ofstream(file) << "not a folder";
  struct Case {
    std::string language;
    std::filesystem::path folder;
    QString told;  // a part of the notice; empty for none
  };
  const Case cases[] = {
      {"en", file, "is a file, not a folder: nothing the program keeps"},
      {"zh", file, QString::fromUtf8("是一个文件而不是文件夹：程序的任何内容")},
      {"en", file / "below", "cannot be made (Not a directory)"},
      {"zh", file / "below", QString::fromUtf8("无法创建数据文件夹")},
      {"en", dataDir() / "fresh", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language + " " + c.folder.string());
    setenv("QUORVANE_DATA_DIR", c.folder.c_str(), 1);
    Languages locale({c.language});
    MyApp app(scheduler, locale, platform);
    const QStringList shown = app.window().navigator()->notifications()->history();
    if (c.told.isEmpty()) {
      EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
      continue;
    }
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.front().contains(c.told)) << shown.front().toStdString();
    EXPECT_TRUE(shown.front().contains(QString::fromStdString(c.folder.string())));
  }
  setenv("QUORVANE_DATA_DIR", dataDir().c_str(), 1);
}

// The import's file picker over a folder that holds a folder and a WAV file, in the detail view:
// the type column's text of the folder, the accept and cancel buttons and the "Look in" label.
struct FilePickerTexts {
  QString folderType, accept, cancel, lookIn;
};

FilePickerTexts importPickerTexts(QWidget* context, const std::filesystem::path& folder, const QString& screenshot) {
  std::filesystem::create_directories(folder / "run 7");
  std::ofstream(folder / "tone.wav") << "RIFF";
  RecordServices::desktop().pickWavFiles(context, [](QStringList) {});
  QFileDialog* dialog = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
  }
  if (!dialog) return {};
  dialog->setDirectory(QString::fromStdString(folder.string()));
  dialog->setViewMode(QFileDialog::Detail);
  auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  auto* model = dialog->findChild<QFileSystemModel*>();
  FilePickerTexts texts;
  if (tree && model) {
    const QModelIndex sub = model->index(QString::fromStdString((folder / "run 7").string()), 2);
    // The model reads the folder on its own thread; a loaded machine may take its time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->data(sub).toString().isEmpty(); }, 30000))
        << "the file dialog's model did not read the folder";
    texts.folderType = model->data(sub).toString();
  }
  if (auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
    if (QPushButton* b = box->button(QDialogButtonBox::Open)) texts.accept = b->text();
    if (QPushButton* b = box->button(QDialogButtonBox::Cancel)) texts.cancel = b->text();
  }
  if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"))) texts.lookIn = label->text();
  dialog->resize(640, 420);
  QCoreApplication::processEvents();
  dialog->grab().save(testing::UiHarness::screenshotDir() + "/" + screenshot + ".png");
  dialog->reject();
  return texts;
}

// Qt's own file dialog speaks Chinese on a Chinese screen, its type names ("Folder") included,
// which Qt 6 looks up under a context Debian's Chinese file does not hold.
TEST_F(MyAppTest, TheImportsFilePickerUsesQtsOwnChineseTexts) {
  Languages locale({"zh-CN"});
  MyApp app(scheduler, locale, platform);
  ASSERT_TRUE(app.controlTextsInstalled()) << "qt6-translations-l10n provides qtbase_zh_CN";
  const FilePickerTexts zh = importPickerTexts(&app.window(), dataDir() / "picker", "import_file_picker_zh");
  EXPECT_EQ(zh.folderType, QString::fromUtf8("文件夹"));
  EXPECT_EQ(zh.accept, QString::fromUtf8("打开(&O)"));
  EXPECT_EQ(zh.cancel, QString::fromUtf8("取消"));
  EXPECT_EQ(zh.lookIn, QString::fromUtf8("查找范围："));
}

// Without Qt's file the dialog stays English, and nothing fails.
TEST_F(MyAppTest, WithoutQtsTranslationTheFilePickerStaysEnglish) {
  QtControlTexts texts;
  EXPECT_FALSE(texts.loadFor("zh", QString::fromStdString((dataDir() / "no translations").string())));
  EXPECT_FALSE(texts.loadFor("en", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) << "English has none";
  Languages locale({"en"});
  MyApp app(scheduler, locale, platform);
  const FilePickerTexts en = importPickerTexts(&app.window(), dataDir() / "picker", "import_file_picker_en");
  EXPECT_EQ(en.folderType, "Folder");
  EXPECT_EQ(en.accept, "&Open");
  EXPECT_EQ(en.cancel, "Cancel");
}

// A screen that decides late whether it may go, and finishes its work late.
class BusyPage : public Page {
 public:
  void canLeave(std::function<void(bool)> answer) override { pendingGuard = std::move(answer); }
  void shutdown(std::function<void()> done) override {
    ++shutdowns;
    pendingShutdown = std::move(done);
  }
  std::function<void(bool)> pendingGuard;
  std::function<void()> pendingShutdown;
  int shutdowns = 0;
};

TEST_F(MyAppTest, ClosingAsksTheTopScreenAndWaitsForEveryScreensStop) {
  Languages locale({"en"});
  MyApp app(scheduler, locale, platform);
  MainWindow& window = app.window();
  window.show();
  auto* lower = new BusyPage;
  auto* top = new BusyPage;
  window.navigator()->push(lower);
  window.navigator()->push(top);

  // Escape goes back through the guard, like the back arrow.
  QTest::keyClick(&window, Qt::Key_Escape);
  ASSERT_TRUE(top->pendingGuard);
  top->pendingGuard(false);
  top->pendingGuard = nullptr;
  EXPECT_EQ(window.navigator()->top(), top);

  // Refused: the window stays.
  window.close();
  ASSERT_TRUE(top->pendingGuard);
  std::exchange(top->pendingGuard, nullptr)(false);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(top->shutdowns, 0);

  // Agreed: every screen stops, top first, before the window goes.
  window.close();
  std::exchange(top->pendingGuard, nullptr)(true);
  EXPECT_TRUE(window.isVisible()) << "the top screen is still finishing";
  EXPECT_EQ(top->shutdowns, 1);
  EXPECT_EQ(lower->shutdowns, 0);
  std::exchange(top->pendingShutdown, nullptr)();
  EXPECT_EQ(lower->shutdowns, 1);
  EXPECT_TRUE(window.isVisible());
  std::exchange(lower->pendingShutdown, nullptr)();
  QCoreApplication::processEvents();
  EXPECT_FALSE(window.isVisible());
}

// No screen asks (the home screen alone): the answer comes within the close event itself, and the
// window still goes at once.
TEST_F(MyAppTest, ClosingWhenNoScreenAsksEndsTheWindowAtOnce) {
  Languages locale({"en"});
  MyApp app(scheduler, locale, platform);
  MainWindow& window = app.window();
  window.show();
  window.close();
  QCoreApplication::processEvents();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.navigator()->depth(), 0);
}

TEST_F(MyAppTest, ResizedWiderThanTallTheHomeKeepsTwoRowsOfTwo) {
  Languages locale({"en"});
  MyApp app(scheduler, locale, platform);
  app.window().show();
  app.window().resize(960, 540);
  QCoreApplication::processEvents();
  auto y = [&](const char* name) {
    auto* w = app.window().findChild<QWidget*>(name);
    return w->mapTo(&app.window(), QPoint(0, 0)).y();
  };
  EXPECT_EQ(y(HomePage::kVibration), y(HomePage::kAcoustic));
  EXPECT_EQ(y(HomePage::kRecords), y(HomePage::kCalibration));
  EXPECT_LT(y(HomePage::kVibration), y(HomePage::kCalibration));
}

}  // namespace
}  // namespace quorvane
