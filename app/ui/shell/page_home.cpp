/*
 * Builds the home screen: four large buttons, a drawer of further entries and a sensor bar at the
 * foot. It owns the sensor manager and hands it, with the stores and platform services, to the
 * screens it opens. A large button goes through press, which checks the sensor and asks for
 * permissions as its spec demands; drawer entries go through drawerAction. Both reach open, which
 * makes the page from the factory table and pushes it on the navigator; the about page alone is
 * built directly. Closing some screens leads back here, to start a calibration or reload sensor
 * settings.
 */
#include "app/ui/shell/page_home.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/record/db_record_file.h"
#include "app/engine/sensor/platform_spec_creator.h"
#include "app/engine/sensor/sensor_manager.h"
#include "app/engine/sensor/sensor_source.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/preference.h"
#include "app/ui/manage/record_load_watch.h"
#include "app/ui/shell/kit/icons.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/safe_call.h"
#include "app/ui/shell/kit/save_failure.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_notification.h"
#include "app/ui/shell/kit/widget_title_bar.h"
#include "app/ui/shell/page_about.h"
#include "app/ui/shell/shell_platform.h"
#include "app/ui/shell/widget_picture.h"
#include "app/ui/shell/widget_sensor_link.h"

namespace quorvane {
namespace {

const QString kHomePicture = QStringLiteral(":/assets/images/home-big.jpg");

constexpr int kDrawerWidth = 304;

}  // namespace

// The sensor manager is built from dbSensorSource_, so that member has to be initialised first.
// C++ follows the order of declaration in the class, not the order of this list; keep the two in
// step when moving members.
HomePage::HomePage(Scheduler& scheduler, ShellPlatform& platform, PageFactories factories, BuildSettings settings)
    : platform_(platform),
      factories_(std::move(factories)),
      settings_(std::move(settings)),
      dbSensorSource_(PlatformSpecCreator::createDbSensorSource()),
      sensorManager_(std::make_unique<SensorManager>(dbSensorSource_, scheduler)),
      dbRecords_(PlatformSpecCreator::createDbRecords()) {
  setObjectName(QStringLiteral("home"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* bar = new TitleBar(QStringLiteral("Quorvane"), TitleBar::Leading::menu, this);
  connect(bar, &TitleBar::menuPressed, this, &HomePage::openDrawer);
  column->addWidget(bar);

  auto* picture = new Picture(kHomePicture, Picture::Mode::cover, this);
  picture->setObjectName(QString::fromLatin1(kPicture));
  picture->setFixedHeight(164);
  column->addWidget(picture);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* buttons = new QWidget(scroll);
  buttons->setObjectName(QStringLiteral("home.buttons"));
  // The spec with every demand on: a sensor with an enabled input, still connected, and the
  // permission question. The acoustic and calibration specs are copies that change only what
  // differs.
  const NaviButton measuring{true, true, Route::vibration, true, nullptr};
  NaviButton acoustic = measuring;
  acoustic.route = Route::acoustic;
  NaviButton calibration = measuring;
  calibration.route = Route::calibrationConfig;
  // Calibration takes two screens. The set-up page returns a choice, and openCalibration uses it
  // together with the source that was current when the set-up page was opened.
  calibration.onPageReturn = [this](PageResult result, std::shared_ptr<SensorSource> source) {
    openCalibration(result, source);
  };
  // Stored records need no sensor, so every demand is off and the screen opens with nothing
  // plugged in.
  const NaviButton records{false, false, Route::records, false, nullptr};
  QWidget* cells[4] = {
      _buildNaviButton(measuring, QStringLiteral("vibration"), tr2("Vibration", "振动分析"), kVibration),
      _buildNaviButton(acoustic, QStringLiteral("acoustic"), tr2("Acoustic", "声学分析"), kAcoustic),
      _buildNaviButton(records, QStringLiteral("records"), tr2("Records", "记录的数据"), kRecords),
      _buildNaviButton(calibration, QStringLiteral("calibration"), tr2("Calibration", "传感器校准"), kCalibration)};
  // Two rows of two in every orientation, spaced evenly: equal gaps before, between and after the
  // buttons. Cells of one width keep the buttons of a column above each other.
  int cellWidth = 0;
  // The widest cell sets the width for all four, so a longer label in one language widens every
  // cell alike.
  for (QWidget* cell : cells) cellWidth = std::max(cellWidth, cell->sizeHint().width());
  auto* grid = new QGridLayout(buttons);
  grid->setContentsMargins(0, 32, 0, 32);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(32);
  for (int i = 0; i < 4; ++i) {
    cells[i]->setFixedWidth(cellWidth);
    // Buttons go into columns 1 and 3, and columns 0, 2 and 4 stay empty to form the gaps. Index 2
    // gives row 1, column 1; index 3 gives row 1, column 3.
    grid->addWidget(cells[i], i / 2, 1 + 2 * (i % 2), Qt::AlignTop);
  }
  for (int column : {0, 2, 4}) grid->setColumnStretch(column, 1);
  // The empty third row takes the spare height, so the buttons stay at the top instead of drifting
  // apart.
  grid->setRowStretch(2, 1);
  scroll->setWidget(buttons);
  column->addWidget(scroll, 1);

  auto* barFrame = new QFrame(this);
  barFrame->setObjectName(QStringLiteral("home.sensorBarFrame"));
  barFrame->setFrameShape(QFrame::StyledPanel);
  auto* barLayout = new QVBoxLayout(barFrame);
  barLayout->setContentsMargins(0, 0, 0, 0);
  sensorBar_ = new SensorLinkWidget(*sensorManager_, dbSensorSource_, sensorManager_->currentSensorSource(), QString(),
                                    factories_, barFrame);
  barLayout->addWidget(sensorBar_);
  auto* inset = new QVBoxLayout;
  inset->setContentsMargins(8, 8, 8, 8);
  inset->addWidget(barFrame);
  column->addLayout(inset);

  // The drawer over a dimmed page; a press beside it closes it.
  scrim_ = new QWidget(this);
  // The scrim and the drawer are in no layout, since they must lie over the page; openDrawer gives
  // them their place and size by hand.
  scrim_->setObjectName(QStringLiteral("home.scrim"));
  scrim_->setAutoFillBackground(true);
  QPalette dim = scrim_->palette();
  dim.setColor(QPalette::Window, KXTheme::scrim);
  scrim_->setPalette(dim);
  scrim_->installEventFilter(this);
  scrim_->hide();
  drawer_ = new QFrame(this);
  drawer_->setObjectName(QString::fromLatin1(kDrawer));
  drawer_->setAutoFillBackground(true);
  auto* entries = new QVBoxLayout(drawer_);
  entries->setContentsMargins(0, 0, 0, 8);
  entries->setSpacing(0);
  auto* header = new QWidget(drawer_);
  header->setObjectName(QStringLiteral("home.drawer.header"));
  header->setAutoFillBackground(true);
  QPalette blue = header->palette();
  blue.setColor(QPalette::Window, KXTheme::accent);
  header->setPalette(blue);
  header->setFixedHeight(164);
  auto* headerLayout = new QVBoxLayout(header);
  headerLayout->setContentsMargins(0, 0, 0, 0);
  headerLayout->addWidget(new Picture(kHomePicture, Picture::Mode::stretch, header));
  entries->addWidget(header);
  entries->addSpacing(8);
  entries->addWidget(drawerEntry(QStringLiteral("list"), tr2("Sensors", "传感器管理"), kDrawerSensors));
  entries->addWidget(drawerEntry(QStringLiteral("trigger"), tr2("Triggers", "触发管理"), kDrawerTriggers));
  entries->addWidget(drawerEntry(QStringLiteral("calibration"), tr2("Calibrations", "校准方案"), kDrawerCalibrations));
  entries->addWidget(drawerEntry(QStringLiteral("settings"), tr2("Options", "参数设置"), kDrawerOptions));
  entries->addWidget(drawerEntry(QStringLiteral("help"), tr2("Help", "帮助"), kDrawerHelp));
  entries->addWidget(drawerEntry(QStringLiteral("info"), tr2("About", "关于"), kDrawerAbout));
  entries->addStretch();
  drawer_->hide();
}

// Loading starts in either case, but the watch is made only when a navigator is found, so call
// this after the page has been pushed.
void HomePage::startLoadingRecords() {
  dbRecords_->startLoading();
  if (Navigator* navigator = Navigator::of(this)) new RecordLoadWatch(navigator, dbRecords_);
}

HomePage::~HomePage() {
  // The bar leaves the manager's list before the manager goes.
  delete sensorBar_;
  // The base QWidget destructor deletes children only after this class's members are gone, which
  // would be too late for the bar. Deleting it by hand also takes it out of the page's children,
  // so it is not deleted twice.
  sensorBar_ = nullptr;
}

QWidget* HomePage::_buildNaviButton(const NaviButton& spec, const QString& icon, const QString& label,
                                    const char* name) {
  auto* cell = new QWidget(this);
  auto* column = new QVBoxLayout(cell);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  auto* button = new QToolButton(cell);
  button->setObjectName(QString::fromLatin1(name));
  button->setFixedSize(128, 128);
  button->setIcon(themedIcon(icon, KXTheme::onAccent));
  button->setIconSize(QSize(72, 72));
  // On a press the lower edge shrinks from 3 pixels to 1, which makes the button look pushed down.
  button->setStyleSheet(
      QStringLiteral("QToolButton { background: %1; border: none; border-radius: 6px;"
                     " border-bottom: 3px solid %3; }"
                     "QToolButton:pressed { background: %2; border-bottom: 1px solid %3; }")
          .arg(KXTheme::css(KXTheme::accent), KXTheme::css(KXTheme::accentPressed), KXTheme::css(KXTheme::accentEdge)));
  button->setCursor(Qt::PointingHandCursor);
  // The spec is captured by value, because the specs are locals of the constructor and are gone
  // when a click arrives.
  connect(button, &QToolButton::clicked, this, [this, spec] { press(spec); });
  column->addWidget(button, 0, Qt::AlignHCenter);
  auto* text = new QLabel(label, cell);
  text->setObjectName(QString::fromLatin1(name) + QStringLiteral(".label"));
  text->setAlignment(Qt::AlignHCenter);
  TypeScale::of(this).bodyLarge.applyTo(text);
  column->addWidget(text, 0, Qt::AlignHCenter);
  return cell;
}

// Collects what the screens have in common; callers add the source, profile, preference or
// calibration choice their route needs. The sensor manager goes out as a plain pointer and stays
// owned by this page, so a screen must not use it after the home page is gone.
RouteArgs HomePage::baseArgs() const {
  RouteArgs args;
  args.dbRecords = dbRecords_;
  args.sensorManager = sensorManager_.get();
  args.dbSensorSource = dbSensorSource_;
  // Without a navigator the scheduler is not asked for, and the field keeps its default.
  if (navigator()) args.scheduler = &scheduler();
  args.permissions = platform_.permissions();
  args.wakeLock = platform_.wakeLock();
  return args;
}

// Makes the page for a route and pushes it. onClosed gets the page's result, and saveEdits is
// handed to the navigator as the way to store edits; either may be empty.
void HomePage::open(Route route, RouteArgs args, std::function<void(PageResult)> onClosed,
                    Navigator::EditSaver saveEdits) {
  // Only a table made for a test lacks a screen: nothing opens then.
  auto it = factories_.find(route);
  if (it == factories_.end() || !it->second || !navigator()) return;
  Page* page = nullptr;
  safeCall("open screen", [&] { page = it->second(args); });
  // page is still null when the factory gave none; nothing is pushed then.
  if (!page) return;
  navigator()->push(page, guard([onClosed = std::move(onClosed)](PageResult result) {
                      // Several callers pass nullptr, and calling an empty std::function would
                      // throw.
                      if (onClosed) onClosed(std::move(result));
                    }),
                    guard([saveEdits = std::move(saveEdits)] {
                      if (saveEdits) saveEdits();
                    }));
}

// Runs the checks in order and stops at the first that fails, with its own message: no source, no
// enabled input, connection lost. The null check has to come first because the next one uses the
// source. A lost sensor can still be the current source, hence the separate last check.
void HomePage::press(const NaviButton& spec) {
  if (spec.checkSensor) {
    const auto& source = sensorManager_->currentSensorSource();
    if (!source) {
      WidgetNotification::show(this, tr2("Please plugin sensor", "请插入您的传感器"));
      return;
    }
    if (source->enabledInputsCount() == 0) {
      WidgetNotification::show(this, tr2("No enabled input in current sensor!", "当前传感器没有可用的输入通道!"));
      return;
    }
    if (spec.mustConnected && sensorManager_->currentSensorLost()) {
      WidgetNotification::show(this, tr2("Sensor disconnected", "传感器已经断开连接，请连接后重试。"));
      return;
    }
  }
  auto openNow = guard([this, spec] {
    RouteArgs args = baseArgs();
    // The source of this moment: the permission question may have taken a while.
    args.source = sensorManager_->currentSensorSource();
    // Copied before the call to open, because args is moved there and the order in which the
    // arguments are evaluated is not fixed.
    auto source = args.source;
    auto onReturn = spec.onPageReturn;
    open(spec.route, std::move(args), [onReturn, source](PageResult result) {
      if (onReturn) onReturn(std::move(result), source);
    });
  });
  if (!spec.requestPermissions) {
    openNow();
    return;
  }
  // The answer is not looked at: the screens check the microphone permission themselves.
  platform_.requestSensorSamplePermissions(this, [openNow](bool) mutable { openNow(); });
}

void HomePage::openCalibration(const PageResult& choice, const std::shared_ptr<SensorSource>& source) {
  // A set-up page closed without a valid choice ends the matter quietly, with no notice.
  if (!choice || !choice->isValid()) return;
  // The set-up's input choice belongs to the sensor it was made for.
  if (!source || sensorManager_->currentSensorSource() != source || sensorManager_->currentSensorLost()) {
    // Also reached when the sensor is connected but another source object is current, since the
    // comparison is of pointers and not of contents.
    WidgetNotification::show(this, tr2("Sensor disconnected", "传感器已经断开连接，请连接后重试。"));
    return;
  }
  RouteArgs args = baseArgs();
  args.source = source;
  args.calibrationChoice = choice->toMap();
  // A calibration may change the stored settings of the sensor, so they are read again when its
  // screen closes.
  open(Route::calibration, std::move(args), [this](PageResult) { reloadSensorSettings(); });
}

// The manager was built on this same store, so the store is refreshed first and the manager
// updates the current sensor from it afterwards.
void HomePage::reloadSensorSettings() {
  safeCall("sensor settings reload", [&] {
    dbSensorSource_->refresh();
    sensorManager_->updateCurSensorSettings();
  });
}

QPushButton* HomePage::drawerEntry(const QString& icon, const QString& text, const char* name) {
  auto* entry = new QPushButton(themedIcon(icon, KXTheme::secondary), text, drawer_);
  entry->setObjectName(QString::fromLatin1(name));
  entry->setIconSize(QSize(24, 24));
  entry->setFlat(true);
  entry->setFixedHeight(48);
  // The icon, a gap of 16, the text.
  entry->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 16px; border: none; }"
                                      "QPushButton:pressed { background: %1; }")
                           .arg(KXTheme::css(KXTheme::selectedSurface)));
  // Four leading spaces make the gap after the icon. They become part of the button's text, so the
  // plain wording is kept in the entryText property for lookups.
  entry->setText(QStringLiteral("    ") + text);
  entry->setProperty("entryText", text);
  TypeScale::of(this).bodyLarge.applyTo(entry);
  // Only the pointer is captured, so name must point to text that outlives the button, as the
  // class's constants do.
  connect(entry, &QPushButton::clicked, this, [this, name] { drawerAction(name); });
  return entry;
}

// Closes the drawer before anything else, so it is not still open when the user comes back from
// the screen. An entry is found by comparing its text, not its pointer.
void HomePage::drawerAction(const char* name) {
  closeDrawer();
  const QString entry = QString::fromLatin1(name);
  if (entry == QLatin1String(kDrawerSensors)) {
    // The sensors screen can change what the store holds, so the current sensor's settings are
    // reloaded on its closing.
    open(Route::sensors, baseArgs(), [this](PageResult) { reloadSensorSettings(); });
  } else if (entry == QLatin1String(kDrawerTriggers)) {
    RouteArgs args = baseArgs();
    args.profile = &AnalysisProfile::instance();
    // The screen works on the shared profile itself, so the saver needs nothing from the page and
    // simply writes that instance, with reportingSave given the outcome.
    open(Route::triggers, std::move(args), nullptr, [this] { AnalysisProfile::instance().save(reportingSave(this)); });
  } else if (entry == QLatin1String(kDrawerCalibrations)) {
    open(Route::calibrationSchedules, baseArgs(), nullptr);
  } else if (entry == QLatin1String(kDrawerOptions)) {
    RouteArgs args = baseArgs();
    args.preference = &Preference::instance();
    args.profile = &AnalysisProfile::instance();
    open(Route::options, std::move(args), nullptr, [this] {
      // This screen gets both the preference and the profile, so both are saved, each with its own
      // report.
      Preference::instance().save(reportingSave(this));
      AnalysisProfile::instance().save(reportingSave(this));
    });
  } else if (entry == QLatin1String(kDrawerHelp)) {
    // With no manual address set, the entry does no more than close the drawer.
    if (!settings_.manualUrl.isEmpty()) platform_.openLink(settings_.manualUrl);
  } else if (entry == QLatin1String(kDrawerAbout)) {
    if (navigator()) navigator()->push(new AboutPage(platform_, settings_));
  }
}

// Opens the drawer, or fits an open one to a new page size. The scrim is raised first and the
// drawer after it; the other way round the scrim would cover the drawer and take its presses.
void HomePage::openDrawer() {
  scrim_->setGeometry(rect());
  // At least 56 pixels of scrim stay free for the closing press. A page 540 wide gives the full
  // 304, one 320 wide gives 264.
  drawer_->setGeometry(0, 0, std::min(kDrawerWidth, width() - 56), height());
  scrim_->show();
  scrim_->raise();
  drawer_->show();
  drawer_->raise();
}

void HomePage::closeDrawer() {
  drawer_->hide();
  scrim_->hide();
}

bool HomePage::drawerOpen() const { return drawer_->isVisible(); }

void HomePage::resizeEvent(QResizeEvent* event) {
  Page::resizeEvent(event);
  // No layout moves the drawer and the scrim, so they are placed again for the new size.
  if (drawerOpen()) openDrawer();
}

void HomePage::keyPressEvent(QKeyEvent* event) {
  // Escape is used up here only while the drawer is open; otherwise it goes on to the base page
  // like other keys.
  if (event->key() == Qt::Key_Escape && drawerOpen()) {
    closeDrawer();
    event->accept();
    return;
  }
  Page::keyPressEvent(event);
}

bool HomePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scrim_ && event->type() == QEvent::MouseButtonPress) {
    closeDrawer();
    // The press ends here. Passed on, it would travel from the scrim to the page, its parent.
    return true;
  }
  return Page::eventFilter(watched, event);
}

// The bar is started when the page is first shown, not when it is built; onRemoved is the matching
// stop.
void HomePage::onFirstShown() { sensorBar_->start(); }

void HomePage::onRemoved() { sensorBar_->stop(); }

}  // namespace quorvane
