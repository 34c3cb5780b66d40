/*
 * Shows one stored record: a detail window of its waveform, a strip of the whole record, sliders,
 * channel tabs, marks and the actions on the record. Sliders and tabs change channel_,
 * windowStart_, windowEnd_ and pageSize_, and redraw() carries that state back into the widgets,
 * with updatingSliders_ breaking the loop. The constructor builds the controls, but the two wave
 * views come later, in onFirstShown(), so code that touches them checks for null. Edits of the
 * entry go through db_, export and extraction through exporter_ and extraction_, and their answers
 * return through guard() callbacks. A record refused by whyNotShown() keeps just rename, detail
 * and delete.
 */
#include "app/ui/manage/page_record.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string_view>

#include "app/engine/export/wav_export_format.h"
#include "app/engine/record/record_path.h"
#include "app/engine/record/wav_layout.h"
#include "app/engine/record/wav_reader.h"
#include "app/l10n/ui_text.h"
#include "app/model/failure_text.h"
#include "app/model/formatter.h"
#include "app/model/number_text.h"
#include "app/model/preference.h"
#include "app/model/share_file.h"
#include "app/ui/manage/widget_long_time_oper_dialog.h"
#include "app/ui/measure/widget_wave_overview.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/icons.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/save_failure.h"
#include "app/ui/shell/kit/scroll_content.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_elided_label.h"
#include "app/ui/shell/kit/widget_notification.h"
#include "app/ui/shell/kit/widget_title_bar.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

QLabel* centredLabel(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// A slider kept off the screen's edges, so its handle is never cut at either end.
QHBoxLayout* padded(QWidget* slider) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(16, 0, 16, 0);
  row->addWidget(slider);
  return row;
}

// The colour tints the icon; the text under it needs a style sheet to follow, and just the
// destructive colour gets one, so the grey buttons keep the default text colour. The expanding
// size policy lets the buttons of one row share its width.
QToolButton* barButton(const QString& icon, const QColor& colour, const QString& label, const QString& tooltip,
                       const QString& name, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setIcon(themedIcon(icon, colour));
  b->setIconSize(QSize(24, 24));
  b->setText(label);
  b->setToolTip(tooltip);
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setAutoRaise(true);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  if (colour == KXTheme::destructive) {
    b->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(KXTheme::css(KXTheme::destructive)));
  }
  return b;
}

// A failure of this record heard after its viewer has gone, told on the window the viewer was on:
// pattern's %1 the record's name, %2 the cause.
void tellLate(const QWidget* window, TextPair pattern, const std::string& name, const FileWriteResult& result) {
  // The raw error goes to the log, and an empty one is not logged; the user reads result.told()
  // instead.
  if (!result.error.empty()) qWarning("record: %s", result.error.c_str());
  WidgetNotification::show(window, tr2(fillText(pattern, {name, result.told()})));
}

// "Extract to <name> success", or "failed" when the extract's entry could not be saved.
QString extractNotice(const std::string& name, const FileWriteResult& saved) {
  // The result is tested as a bool, so both outcomes share one sentence and differ in the last
  // word. The cause of a failure is not part of this notice.
  return tr2("Extract to", "提取至") + QStringLiteral(" ") + qs(name) + QStringLiteral(" ") +
         (saved ? tr2("success", "成功") : tr2("failed", "失败"));
}

}  // namespace

// The steps depend on each other: refusal_ is set before the bottom bar reads it, and the title
// bar, labels, sliders and marks list all exist before redraw() writes to them without null
// checks. The record is shared with the list, so changes made through db_ are seen here without a
// copy.
PageRecord::PageRecord(DbRecordFile& db, Preference& preference, std::shared_ptr<DbRecord> record,
                       RecordServices services, QWidget* parent)
    : Page(parent), db_(db), preference_(preference), record_(std::move(record)), services_(std::move(services)) {
  setObjectName(QStringLiteral("record"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Worked out once and kept: buildBottomBar(), the hiding below and onFirstShown() all go by this
  // text, where empty means the record can be shown.
  refusal_ = whyNotShown(*record_);
  // Sets titleBar_ as well as returning the export button, which is needed here so that it can be
  // hidden for a refused record.
  QToolButton* exportButton = buildTitleBar();
  layout->addWidget(titleBar_);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("record.scroll"));
  setUpPageScroll(scroll);
  scroll->setWidget(buildContent());
  layout->addWidget(scroll, 1);

  QWidget* bar = buildBottomBar();
  if (!refusal_.isEmpty()) {
    // Nothing of the file is read; the entry can still be renamed, looked at or deleted.
    auto* reason = centredLabel(QStringLiteral("record.refused"), this);
    reason->setWordWrap(true);
    reason->setContentsMargins(24, 24, 24, 24);
    reason->setText(refusal_);
    layout->addWidget(reason, 1);
    scroll->hide();
    exportButton->hide();
  }
  layout->addWidget(bar);

  readAB();
  // The wave views do not exist yet, so this first pass fills the title, labels, sliders and marks
  // and skips both views.
  redraw();
  // A failed save put the entry back as the list on the disk holds it (an old name and file).
  putBackListener_ = db_.addPutBackListener([this] { showStoredEntry(); });
  // The program's last wait for its writer thread is for the saves asked before the window
  // closed, not for an export or extract still running: those stop at their next block.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    // With this page as the context object, Qt drops the connection when the page is destroyed, so
    // quitting later cannot call into a page that has gone.
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { onRemoved(); });
  }
}

// Brings the screen in line with the entry after a rename or a put-back. The wave views are given
// their file by name, so they are pointed at it again when dataFile differs from shownDataFile_; a
// change of the title alone leaves them as they are. Before the first showing there are no views,
// and onFirstShown() then takes the current dataFile itself.
void PageRecord::showStoredEntry() {
  redraw();
  if (shownDataFile_ == record_->dataFile) return;
  if (windowView_) windowView_->setRecordFile(record_, record_->dataFile);
  if (recordView_) recordView_->setRecordFile(record_, record_->dataFile);
  shownDataFile_ = record_->dataFile;
}

QToolButton* PageRecord::buildTitleBar() {
  titleBar_ = new TitleBar(qs(record_->name), TitleBar::Leading::back, this);
  QToolButton* exportButton =
      titleBar_->addAction(QStringLiteral("export"), QStringLiteral("record.export"), tr2("Export", "导出"));
  QToolButton* renameButton =
      titleBar_->addAction(QStringLiteral("edit"), QStringLiteral("record.rename"), tr2("Rename", "重命名"));
  QToolButton* detailButton =
      titleBar_->addAction(QStringLiteral("info"), QStringLiteral("record.detail"), tr2("Show detail", "详细信息"));
  connect(exportButton, &QToolButton::clicked, this, [this] { onPressExport(); });
  connect(renameButton, &QToolButton::clicked, this, [this] { renameRecord(); });
  connect(detailButton, &QToolButton::clicked, this, [this] { showDetail(); });
  return exportButton;
}

QWidget* PageRecord::buildContent() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 8);
  column->setSpacing(4);
  column->addWidget(buildChannelTabs(content));

  band_ = new QLabel(content);
  band_->setObjectName(QStringLiteral("record.band"));
  band_->setStyleSheet(
      QStringLiteral("QLabel { background-color: %1; padding: 6px 12px; }").arg(KXTheme::css(KXTheme::accentWash)));
  column->addWidget(band_);

  // Left empty here and filled by onFirstShown(). Adding the layout now reserves the place of the
  // wave views between the channel band and the sliders.
  viewsBox_ = new QVBoxLayout;
  viewsBox_->setSpacing(2);
  column->addLayout(viewsBox_);
  addWindowSliders(column, content);

  auto* addMark = new QPushButton(tr2("Add Mark", "添加标记"), content);
  addMark->setObjectName(QStringLiteral("record.addMark"));
  // A null mark asks onEditMark() for a new mark at the start of the detail window; a mark from
  // the list below would be renamed instead.
  connect(addMark, &QPushButton::clicked, this, [this] { onEditMark(nullptr); });
  column->addWidget(addMark, 0, Qt::AlignHCenter);

  marks_ = new WidgetRecordSegments(
      record_,
      [this](WidgetSegmentEdit mode, const std::shared_ptr<DbRecord>& record, const DbRecord::Segment& mark) {
        onSegmentEditing(mode, record, mark);
      },
      content);
  column->addWidget(marks_);
  column->addStretch(1);
  return content;
}

// The tab's index is the zero-based channel and its label counts from one, so tab 0 reads "Input
// 1". A single channel needs no choice, so the bar is then hidden, but it still exists because
// redraw() reads its current index.
QTabBar* PageRecord::buildChannelTabs(QWidget* content) {
  tabs_ = new QTabBar(content);
  tabs_->setObjectName(QStringLiteral("record.tabs"));
  tabs_->setExpanding(true);
  // The content is built for a refused record too, so the count is capped here: an entry claiming
  // 5000 channels makes no more than kMaxChannels tabs.
  for (int64_t i = 0; i < std::min<int64_t>(record_->chs, wav::kMaxChannels); ++i) {
    tabs_->addTab(tr2("Input", "输入") + QStringLiteral(" %1").arg(i + 1));
  }
  tabs_->setVisible(record_->chs >= 2);
  // The same flat tabs as the measurement screens: the chosen one underlined in the primary colour.
  tabs_->setDrawBase(false);
  tabs_->setStyleSheet(
      QStringLiteral("QTabBar::tab { background: transparent; border: none; border-bottom: 2px solid transparent;"
                     " padding: 6px; min-height: 20px; }"
                     "QTabBar::tab:selected { border-bottom: 2px solid %1; color: %1; }")
          .arg(KXTheme::css(KXTheme::accent)));
  // Qt reports index -1 when no tab is left. An index equal to channel_ comes from redraw()
  // setting the tab itself; passing it on would start another redraw for nothing.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    if (index >= 0 && index != channel_) onSelectChannel(index);
  });
  return tabs_;
}

// Both sliders count in whole milliseconds because QSlider holds an int, while the window is kept
// in seconds as double. Their handlers write the state through setDetailRange() and
// setDetailPage(), which call redraw(), which sets the sliders again.
void PageRecord::addWindowSliders(QVBoxLayout* column, QWidget* content) {
  position_ = centredLabel(QStringLiteral("record.position"), content);
  column->addWidget(position_);
  positionSlider_ = new QSlider(Qt::Horizontal, content);
  positionSlider_->setObjectName(QStringLiteral("record.positionSlider"));
  // The length is in 64-bit milliseconds and is capped to what the slider's int can hold, about
  // 24.8 days. A record of 12.7 s counts as 12 whole seconds, so its range is 0 to 12000.
  positionSlider_->setRange(0, static_cast<int>(std::min<int64_t>(lengthSeconds() * 1000, INT32_MAX)));
  connect(positionSlider_, &QSlider::valueChanged, this, [this](int ms) {
    // redraw() is setting the slider, not the user. Without this return the handler would call
    // setDetailRange() and so redraw() again from inside redraw(), and would recompute the end of
    // the window from a start that had been rounded to the slider's steps.
    if (updatingSliders_) return;
    // A handle at 2500 with a page of 4 s gives the window 2.5 to 6.5 s; moving keeps the page
    // size and shifts both ends.
    const double v = ms / 1000.0;
    setDetailRange(v, v + pageSize_);
  });
  column->addLayout(padded(positionSlider_));
  page_ = centredLabel(QStringLiteral("record.page"), content);
  column->addWidget(page_);
  pageSlider_ = new QSlider(Qt::Horizontal, content);
  pageSlider_->setObjectName(QStringLiteral("record.pageSlider"));
  // The page runs from 1 to 8 seconds. pageSize_ is shared with the position slider's handler,
  // which adds it to the new start.
  pageSlider_->setRange(1000, 8000);
  connect(pageSlider_, &QSlider::valueChanged, this, [this](int ms) {
    if (updatingSliders_) return;
    // Pages are whole seconds: a handle dragged to 3700 gives 3.0 s, and the redraw that follows
    // moves the handle back to 3000.
    setDetailPage(std::trunc(ms / 1000.0));
  });
  column->addLayout(padded(pageSlider_));
}

// Reads refusal_, so the constructor has to settle it first. The buttons are created and connected
// even when hidden, which keeps the wiring the same for shown and refused records.
QWidget* PageRecord::buildBottomBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("record.bottomBar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, 4, 4, 4);
  const QColor grey = KXTheme::icon;
  QToolButton* analysis =
      barButton(QStringLiteral("analysis"), grey, tr2("Analysis", "分析"), tr2("Show analysis options", "选择分析功能"),
                QStringLiteral("record.analysis"), bar);
  QToolButton* extract =
      barButton(QStringLiteral("recsplit"), grey, tr2("Extract", "提取"),
                tr2("Extract from A to B", "提取A到B之间的数据"), QStringLiteral("record.extract"), bar);
  QToolButton* share = barButton(QStringLiteral("share"), grey, tr2("Share", "分享"),
                                 tr2("Share this record", "分享当前记录"), QStringLiteral("record.share"), bar);
  QToolButton* remove = barButton(QStringLiteral("delete"), KXTheme::destructive, tr2("Delete", "删除"),
                                  tr2("Delete this record", "删除当前记录"), QStringLiteral("record.delete"), bar);
  // Kept as a member because deleteRecord() disables it while a delete is under way and enables it
  // again when the answer comes.
  deleteButton_ = remove;
  for (QToolButton* b : {analysis, extract, share, remove}) row->addWidget(b);
  // A refused file leaves only Delete: there is nothing to analyse, extract or share.
  if (!refusal_.isEmpty()) {
    for (QToolButton* b : {analysis, extract, share}) b->hide();
  }
  connect(analysis, &QToolButton::clicked, this, [this] { onPressAnalysis(); });
  connect(extract, &QToolButton::clicked, this, [this] { recordSplitter(); });
  connect(share, &QToolButton::clicked, this, [this] { shareRecord(); });
  connect(remove, &QToolButton::clicked, this, [this] { deleteRecord(); });
  return bar;
}

// The listener registered in the constructor captures this page. Left in db_, it would be called
// on a destroyed object at the next failed save.
PageRecord::~PageRecord() { db_.removePutBackListener(putBackListener_); }

// The cast to seconds cuts the fraction off: 12.7 s gives 12. Both users, the position slider's
// range and the clamp in setDetailPage(), therefore work with whole seconds and may leave out the
// last part of a second.
int64_t PageRecord::lengthSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(record_->stop.toTimePoint() - record_->start.toTimePoint())
      .count();
}

// Returns the first reason that applies, or an empty text when the record can be shown. The limits
// themselves are still accepted: a record with exactly kMaxChannels channels or exactly
// kMaxSampleRate Hz passes. The stored numbers are checked before the path, so nothing is resolved
// for a record already refused.
QString PageRecord::whyNotShown(const DbRecord& record) {
  if (record.chs > wav::kMaxChannels) {
    return tr2("This record has %1 channels; records of more than %2 channels are not shown.",
               "此记录有 %1 个通道；超过 %2 个通道的记录无法显示。")
        .arg(record.chs)
        .arg(wav::kMaxChannels);
  }
  // Listed by an older version that imported any rate: the analysis would size its buffers by it.
  if (record.freq > wav::kMaxSampleRate) {
    return tr2("This record has a sample rate of %1 Hz; records faster than %2 Hz are not shown.",
               "此记录的采样率为 %1 Hz；超过 %2 Hz 的记录无法显示。")
        .arg(record.freq)
        .arg(wav::kMaxSampleRate);
  }
  if (const RecordFilePath file = resolveRecordFile(record.dataFile); !file.ok()) {
    return tr2("The file of this record (%1) is not inside the record folder; it is not opened.",
               "此记录的文件（%1）不在记录文件夹内，不予打开。")
        .arg(qs(record.dataFile));
  }
  return {};
}

// Creates the wave views with the state gathered so far. For a refused record it returns at once,
// so windowView_ and recordView_ stay null for the life of the page and its file is never handed
// to a view.
void PageRecord::onFirstShown() {
  if (!refusal_.isEmpty()) return;
  // The entry may have changed since the constructor ran, and the views take the A and B times as
  // constructor arguments, so they are read afresh.
  readAB();
  windowView_ = new WidgetWaveOverview(scheduler(), record_, record_->dataFile, channel_, true, windowStart_,
                                       windowEnd_, WidgetWaveOverview::Options{true, aTime_, bTime_});
  windowView_->setObjectName(QStringLiteral("record.windowView"));
  windowView_->setFixedHeight(200);
  // The detailed view above tells a file that cannot be read; the strip only shows it.
  recordView_ = new WidgetWaveOverview(scheduler(), record_, record_->dataFile, channel_, false, 0, -1,
                                       WidgetWaveOverview::Options{true, aTime_, bTime_, false});
  recordView_->setObjectName(QStringLiteral("record.recordView"));
  recordView_->setFixedHeight(60);
  viewsBox_->addWidget(windowView_);
  viewsBox_->addWidget(recordView_);
  windowView_->show();
  recordView_->show();
  // The strip spans the whole record, from 0 to an open end given as -1; its cursor marks which
  // part the detail view shows. Later moves keep it in step through setDetailRange().
  recordView_->setCursor(windowStart_, windowEnd_);
  // Notes which file the views now read, so that showStoredEntry() can tell whether a later rename
  // or put-back needs them pointed elsewhere.
  shownDataFile_ = record_->dataFile;
}

// Destroys a running export or extraction. It is also called when the application is about to
// quit, so it may run twice or with nothing running; resetting an empty pointer does nothing.
void PageRecord::onRemoved() {
  exporter_.reset();
  extraction_.reset();
}

// Copies the ends of the A-B range into plain times for the views, with -1 for an end that is not
// set. The copies go stale when the marks change; redraw() begins with this call, so they are
// current after any redraw.
void PageRecord::readAB() {
  aTime_ = record_->rangeA ? record_->rangeA->time : -1;
  bTime_ = record_->rangeB ? record_->rangeB->time : -1;
}

// Turns an offset into the record into the time of day at which it was recorded. With a start of
// 10:00:00.250, an offset of 1.5 s becomes 1500 ms and reads 10:00:01.750. No date is printed.
QString PageRecord::wallClock(double seconds) const {
  // The decimal start the slider or the caller meant: 1.001 s is 1001 ms, not the 1000.999...
  // of the double product.
  const int64_t ms = decimalTimes(seconds, 1000);
  const LocalDateTime t = offsetTime(record_->start, ms);
  // The casts give asprintf the int that %d requires, whatever types the date fields have. The
  // stored microseconds are cut to milliseconds: 750999 prints as 750.
  return QString::asprintf("%02d:%02d:%02d.%03d", static_cast<int>(t.hour), static_cast<int>(t.minute),
                           static_cast<int>(t.second), static_cast<int>(t.microsecond / 1000));
}

// Writes the present state into the widgets and changes neither the window nor the channel, so it
// can be called after any edit. Callers set the members first and redraw afterwards. The views are
// repainted here, but a new range, channel or file is given to them by the caller.
void PageRecord::redraw() {
  readAB();
  titleBar_->setTitle(qs(record_->name));
  QString band = tr2("Input", "输入") + QStringLiteral(" %1").arg(channel_ + 1);
  // velumets may hold fewer entries than the record has channels, so the index is checked before
  // use. Channel 1 with a single entry shows plain "Input 2" with no unit.
  if (!record_->velumets.empty() && channel_ < static_cast<int>(record_->velumets.size()) &&
      !record_->velumets[static_cast<size_t>(channel_)].unit.empty()) {
    band += QStringLiteral(" (") + qs(record_->velumets[static_cast<size_t>(channel_)].unit) + QStringLiteral(")");
  }
  band_->setText(band);
  position_->setText(tr2("Position", "位置") + QStringLiteral(": ") + wallClock(windowStart_) + QStringLiteral(" -  ") +
                     wallClock(windowEnd_));
  page_->setText(tr2("Page Size", "显示长度") + QStringLiteral(": ") + QString::number(pageSize_, 'f', 1) +
                 QStringLiteral(" s"));
  // Setting a slider emits valueChanged just as a drag does; the flag makes both handlers return
  // until all values are in place. It is cleared straight after, as a flag left set would make the
  // sliders dead to the user.
  updatingSliders_ = true;
  // Rounded, not cut: 1.001 s times 1000 can come out just below 1001, and cutting it would move
  // the handle back by one millisecond.
  positionSlider_->setValue(static_cast<int>(std::llround(windowStart_ * 1000.0)));
  pageSlider_->setValue(static_cast<int>(std::llround(pageSize_ * 1000.0)));
  if (tabs_->currentIndex() != channel_) tabs_->setCurrentIndex(channel_);
  updatingSliders_ = false;
  marks_->refresh();
  if (windowView_) windowView_->update();
  if (recordView_) recordView_->update();
}

// The common path for moving the detail window. The members are set before redraw(), which prints
// them, and then the detail view gets the new range and the strip its cursor. Before the first
// showing only the members change, and onFirstShown() hands them to the views.
void PageRecord::setDetailRange(double start, double end) {
  windowStart_ = start;
  windowEnd_ = end;
  redraw();
  if (windowView_) windowView_->setTimeRange(start, end);
  if (recordView_) recordView_->setCursor(start, end);
}

// Changes the page size and keeps the start where it is. With a start of 9 s, a size of 4 and a
// length of 12 s, the end of 13 is pulled back to 12, yet pageSize_ stays 4, so the next move of
// the position slider uses the full page again.
void PageRecord::setDetailPage(double size) {
  pageSize_ = size;
  double end = windowStart_ + size;
  const auto length = static_cast<double>(lengthSeconds());
  if (end > length) end = length;
  setDetailRange(windowStart_, end);
}

// channel_ is set before redraw(), so when redraw() selects the tab, the tab's handler finds the
// index equal to channel_ and stops. The time window is kept, which lets the same stretch be
// compared across channels.
void PageRecord::onSelectChannel(int channel) {
  channel_ = channel;
  redraw();
  if (recordView_) recordView_->setChannel(channel);
  if (windowView_) windowView_->setChannel(channel);
}

void PageRecord::notify(const QString& text) { WidgetNotification::show(this, text); }

QString PageRecord::failureNotice(TextPair pattern, const UserText& cause) const {
  return tr2(fillText(pattern, {record_->name, cause}));
}

DbRecordFile::SaveDone PageRecord::saveTold() {
  // Gives two handlers for one save: the first runs while this page exists, the second when the
  // answer comes after it has gone and just a window is left. The second captures the record
  // itself, not this page, because it still needs the name. There, a successful save passes
  // without a message.
  return guard([this](const FileWriteResult& result) { reportSaveResult(this, result); },
               [record = record_](const QWidget* window, const FileWriteResult& result) {
                 if (result) return;
                 tellLate(window,
                          {"The change of the record \"%1\" could not be saved: %2", "无法保存记录“%1”的更改：%2"},
                          record->name, result);
               });
}

// The callers' functions capture local variables by reference, and onEditMark() reads its inserted
// flag right after the call. This relies on apply having run before db_.change() returns; just the
// save's result may arrive later.
void PageRecord::changeRecord(const std::function<bool(DbRecord&)>& apply) {
  // The save's result is told when it comes; a failure keeps the change shown, as before.
  db_.change(record_, apply, saveTold());
}

// One dialog serves both jobs: with a mark it renames that mark, with null it adds one at the
// start of the detail window. The handler holds its own shared pointer to the mark, so the mark
// outlives a deletion from the list while the dialog is open.
void PageRecord::onEditMark(const DbRecord::Segment& mark) {
  const QString proposal = qs(mark ? mark->name : record_->nextSegmentName());
  const QString title = mark ? tr2("Rename Mark", "重命名") : tr2("Add Mark", "添加标记");
  openTextDialog(this, QStringLiteral("record.markDialog"), title, proposal, true,
                 guard([this, mark](std::optional<QString> text) {
                   // No text means the dialog was dismissed; an empty one is treated the same way,
                   // so a mark never gets an empty name here.
                   if (!text || text->isEmpty()) return;
                   if (mark) {
                     changeRecord([&](DbRecord&) {
                       mark->name = text->toStdString();
                       return true;
                     });
                     redraw();
                     return;
                   }
                   // Read when the dialog is answered, not when it was opened. The mark keeps both
                   // this time in seconds, used for display, and the frame index below, used for
                   // cutting and analysis.
                   const double time = windowStart_;
                   // Cut from the decimal start, so 1.001 s at 48000 Hz is frame 48048.
                   const int64_t index = decimalTimes(time, record_->freq);
                   auto added = std::make_shared<DbRecordSegment>(text->toStdString(), time, index);
                   // Carries the outcome out of the edit function. insertSegment() refuses a
                   // position that already has a mark, and the next id moves on only after an
                   // insert, so a refused mark uses up no number.
                   bool inserted = false;
                   changeRecord([&](DbRecord& record) {
                     inserted = record.insertSegment(added);
                     if (inserted) record.updateNextSegId();
                     return inserted;
                   });
                   if (!inserted) {
                     notify(tr2("Position already exist in marks", "当前位置已经被设置为标记"));
                     return;
                   }
                   redraw();
                 }));
}

// Answers the marks list. After a deletion or a new range, redraw() comes first because it reads
// aTime_ and bTime_ again, and the strip is given those values next; the other way round it would
// get the old range.
void PageRecord::onSegmentEditing(WidgetSegmentEdit mode, const std::shared_ptr<DbRecord>& record,
                                  const DbRecord::Segment& mark) {
  switch (mode) {
    case WidgetSegmentEdit::WidgetSegment_Rename: onEditMark(mark); break;
    case WidgetSegmentEdit::WidgetSegment_Delete:
      // Compares the pointers, not the contents: the list may pass a record object other than the
      // one on this page. Both branches report the save through saveTold().
      if (record == record_) {
        changeRecord([&](DbRecord& r) { return r.deleteSegment(mark); });
      } else {
        // Through the list's change, as every change of an entry a save may be writing.
        db_.change(
            record, [&](DbRecord& r) { return r.deleteSegment(mark); }, saveTold());
      }
      redraw();
      if (recordView_) recordView_->setRangeAB(aTime_, bTime_);
      break;
    // Changes nothing in the record; it reads the range from the entry again and shows it.
    case WidgetSegmentEdit::WidgetSegment_RangeAB:
      redraw();
      if (recordView_) recordView_->setRangeAB(aTime_, bTime_);
      break;
  }
}

// ---- actions

std::string PageRecord::getRecordDataFilePath() const { return resolveRecordFile(record_->dataFile).path; }

std::string PageRecord::getWavExportFormat() const { return preference_.getWavExportFormat(); }

std::string PageRecord::exportTargetFor(const std::string& source, bool uff) {
  // An export is only ever written inside the record folder: beside a record there, or under
  // the name of a record kept elsewhere.
  const std::string beside = insideRecordFolder(source)
                                 ? source
                                 : (fs::path(Preference::getRecordDirectory()) / fs::path(source).filename()).string();
  // The dot must lie in the file name to count as the start of a suffix. For "/data.v2/rec" the
  // last dot belongs to the folder, so the whole path is the stem and the result is
  // "/data.v2/rec.csv".
  const size_t slash = beside.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = beside.find_last_of('.');
  // Just the last suffix is replaced: "run.1.wav" becomes "run.1.csv", or "run.1.uff" for the
  // other format.
  const std::string stem = dot == std::string::npos || dot < nameStart ? beside : beside.substr(0, dot);
  return stem + (uff ? ".uff" : ".csv");
}

// Starts the export and answers through done: with the outcome's path when the exporter reports,
// or with an empty string when the start itself failed. The waiting dialog closes on that answer,
// so the failing path must call done too. Failures are told here, so the caller need not repeat
// them.
void PageRecord::doExport(std::function<void(std::string)> done) {
  // Cleared first, so that an export which fails or is cancelled cannot leave the path of an
  // earlier one to be shared as its result.
  lastExportPath_.clear();
  try {
    const RecordFilePath file = resolveRecordFile(record_->dataFile);
    if (!file.ok()) {
      // Thrown inside the try block on purpose: a refused path is logged, told and answered by the
      // same handler as a failing format or exporter.
      throw UserTextError(file.error, {"its file is not inside the record folder", "其文件不在记录文件夹内"});
    }
    const std::string source = file.path;
    std::unique_ptr<WavExportFormat> format = WavExportFormatFactory::create(getWavExportFormat());
    // Asked before the format is moved into exportFile(), after which this pointer is empty. The
    // answer picks the suffix and is also set on the exporter before it starts.
    const bool uff = format->signalWise();
    const std::string target = exportTargetFor(source, uff);
    exporter_ = std::make_unique<WavExporter>(scheduler());
    exporter_->signalWise = uff;
    exporter_->exportFile(
        source, target, *record_, std::move(format), guard([this, done, target](const WavExporter::Outcome& outcome) {
          if (!outcome.error.empty()) qWarning("export: %s", outcome.error.c_str());
          // A reason is already worded for the user and is shown as it is; a bare error is wrapped
          // in the general sentence. With neither, no failure message appears.
          if (!outcome.reason.empty()) {
            notify(tr2(outcome.reason));
          } else if (!outcome.error.empty()) {
            // The error names the files written, a temporary one among them: the log's; the
            // user hears the export's name and the cause.
            notify(tr2(fillText({"Cannot export %1: %2", "无法导出 %1：%2"},
                                {fs::path(target).filename().string(), toldCause(outcome.error, {})})));
          }
          done(outcome.path);
        }));
  } catch (const std::exception& e) {
    // Drops the exporter that did not start, so the dialog's cancel and progress functions find
    // none and do nothing or report 0.
    exporter_.reset();
    qWarning("export: %s", e.what());
    notify(tr2(fillText({"Cannot export %1: %2", "无法导出 %1：%2"}, {record_->name, failureText(e)})));
    done("");
  }
}

// The waiting body drives the export through the functions passed to it: start, cancel, progress
// and finished. The start stores the path in lastExportPath_ and then calls done; the finished
// function closes the dialog, and the dialog's own handler decides from the result and the stored
// path whether to share.
void PageRecord::onPressExport() {
  auto* dialog = new FixedDialog(this);
  dialog->setObjectName(QStringLiteral("record.exportDialog"));
  dialog->setWindowTitle(tr2("Export", "导出"));
  dialog->setMinimumWidth(320);
  auto* layout = new QVBoxLayout(dialog);
  addDialogHeading(dialog, layout);
  // The close below is queued, so the dialog may be gone by the time it runs; the guarded pointer
  // is then null and the call is skipped.
  QPointer<FixedDialog> handle(dialog);
  auto* body = new LongTimeOperDialog(
      scheduler(),
      [this](std::function<void()> done) {
        doExport([this, done](std::string path) {
          lastExportPath_ = std::move(path);
          done();
        });
      },
      [this] {
        if (exporter_) exporter_->cancel();
      },
      [this] { return exporter_ ? exporter_->progress() : 0.0; },
      [handle](bool ok) {
        // Closed after the dialog's own handlers have returned.
        QMetaObject::invokeMethod(
            handle.data(),
            [handle, ok] {
              if (handle) handle->closeWith(ok ? QDialog::Accepted : QDialog::Rejected);
            },
            Qt::QueuedConnection);
      },
      tr2("Exporting...", "正在导出..."), dialog);
  layout->addWidget(body);
  openDialog(dialog, guard([this](int result) {
               // Both tests are needed: a failed export still ends the wait, but with an empty
               // path, and its cause has been told by doExport().
               if (result != QDialog::Accepted || lastExportPath_.empty()) return;
               notify(tr2("Export success", "导出成功"));
               shareFile(lastExportPath_);
             }));
}

// Serves the Share button and a finished export alike. Without a folder opener in the services
// there is nothing to share with, and it returns without a message. Success is silent too; an
// unsupported platform gets a fixed text and other failures show the result's own message.
void PageRecord::shareFile(const std::string& path) {
  if (!services_.folderOpener) return;
  ShareFile share(*services_.folderOpener);
  const ShareFileResult result = share.shareFile(path, record_->name);
  if (result.flag == ShareFileRFlag::Success) return;
  if (result.flag == ShareFileRFlag::PlatformUnsupport) {
    notify(tr2("Can't share this file on current platform", "当前平台上无法分享该文件"));
  } else {
    notify(qs(result.message));
  }
}

void PageRecord::shareRecord() { shareFile(getRecordDataFilePath()); }

// The old name is proposed, and dismissing the dialog, a blank text or the same name again changes
// nothing. A text of spaces counts as blank, but otherwise the name is kept as typed, with its
// outer spaces. A failure is logged, told and followed by a fresh look at the entry.
void PageRecord::renameRecord() {
  openTextDialog(this, QStringLiteral("record.renameDialog"), tr2("Rename", "重命名"), qs(record_->name), false,
                 guard([this](std::optional<QString> text) {
                   if (!text) return;
                   const std::string name = text->toStdString();
                   // A blank name would leave the file nameless.
                   if (text->trimmed().isEmpty() || name == record_->name) return;
                   // The name shows at once; a list that could not be saved takes it back.
                   const TextPair failed{"The record \"%1\" could not be renamed: %2", "无法重命名记录“%1”：%2"};
                   db_.rename(record_, name,
                              guard(
                                  [this, failed](const FileWriteResult& result) {
                                    if (result) return;
                                    qWarning("rename: %s", result.error.c_str());
                                    notify(failureNotice(failed, result.told()));
                                    showStoredEntry();
                                  },
                                  [record = record_, failed](const QWidget* window, const FileWriteResult& result) {
                                    if (!result) tellLate(window, failed, record->name, result);
                                  }));
                   // Runs without waiting for the save: the entry already carries the new name and
                   // perhaps a new file, and the views must follow it. If the save fails, the
                   // handler above calls the same method to go back.
                   showStoredEntry();
                 }));
}

// Builds a read-only table from the entry; the file itself is not opened, so it also works for a
// refused record. Each line's key names its widgets: "freq" gives "detail.freqLabel" and
// "detail.freq".
void PageRecord::showDetail() {
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("record.detailDialog"));
  dialog->setWindowTitle(qs(record_->name));
  dialog->setMinimumWidth(320);
  auto* layout = new QVBoxLayout(dialog);
  addDialogHeading(dialog, layout);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  const DbRecord& r = *record_;
  auto dateAndTime = [](const LocalDateTime& t) {
    return qs(Preference::formatDate(t)) + QStringLiteral("\n") + qs(Preference::formatTime(t));
  };
  // Gives an empty text for a channel without an entry. The sensitivity line asks for channels 0
  // and 1 regardless of the record, so a record with one entry shows its value above an empty
  // line.
  auto input = [&r](size_t i) { return i < r.velumets.size() ? qs(r.velumets[i].toString()) : QString(); };
  const std::chrono::microseconds length = r.recordLength();
  const struct {
    const char* key;
    QString label;
    QString value;
  } lines[] = {
      {"name", tr2("Name", "名称"), qs(r.name)},
      {"sensor", tr2("Sensor", "传感器"), qs(r.sensorName)},
      {"start", tr2("Start Time", "开始时间"), dateAndTime(r.start)},
      {"stop", tr2("Stop Time", "停止时间"), dateAndTime(r.stop)},
      {"length", tr2("Length", "时长"), qs(Formatter::formatTimeDifference(length))},
      {"freq", tr2("Sample Frequency", "采样率"), QString::number(r.freq) + QStringLiteral(" Hz")},
      {"sens", tr2("Sensitivity", "灵敏度"), input(0) + QStringLiteral("\n") + input(1)},
  };
  int row = 0;
  for (const auto& line : lines) {
    auto* label = new QLabel(line.label + QStringLiteral(":"), dialog);
    label->setObjectName(QStringLiteral("detail.%1Label").arg(QLatin1String(line.key)));
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // The record's and the sensor's names are the user's; the other values are short.
    const bool named = line.key == std::string_view("name") || line.key == std::string_view("sensor");
    QLabel* value = named ? new ElidedLabel(line.value, dialog) : new QLabel(line.value, dialog);
    value->setObjectName(QStringLiteral("detail.%1").arg(QLatin1String(line.key)));
    grid->addWidget(label, row, 0);
    grid->addWidget(value, row, 1);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  auto* ok = new QPushButton(tr2("OK", "确定"), dialog);
  ok->setObjectName(QStringLiteral("dialog.ok"));
  ok->setFlat(true);
  layout->addWidget(ok, 0, Qt::AlignRight);
  connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  openDialog(dialog, nullptr);
}

void PageRecord::onPressAnalysis() {
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("record.analysisDialog"));
  dialog->setWindowTitle(tr2("Select Analysis Mode", "选择分析模式"));
  dialog->setMinimumWidth(320);
  auto* layout = new QVBoxLayout(dialog);
  auto* heading = new QLabel(dialog->windowTitle(), dialog);
  heading->setObjectName(QStringLiteral("dialog.title"));
  layout->addWidget(heading);
  auto* vibration = new QPushButton(tr2("Vibration", "振动分析"), dialog);
  vibration->setObjectName(QStringLiteral("analysis.vibration"));
  vibration->setFlat(true);
  auto* acoustic = new QPushButton(tr2("Acoustic", "声学分析"), dialog);
  acoustic->setObjectName(QStringLiteral("analysis.acoustic"));
  acoustic->setFlat(true);
  auto* cancel = new QPushButton(tr2("Cancel", "取消"), dialog);
  cancel->setObjectName(QStringLiteral("dialog.cancel"));
  cancel->setFlat(true);
  layout->addWidget(vibration);
  layout->addWidget(acoustic);
  layout->addWidget(cancel, 0, Qt::AlignRight);
  // Own result codes, apart from QDialog's Rejected (0) and Accepted (1), so cancelling or closing
  // the dialog can never be taken for a choice of analysis.
  constexpr int kVibration = 10;
  constexpr int kAcoustic = 11;
  connect(vibration, &QPushButton::clicked, dialog, [dialog] { dialog->done(kVibration); });
  connect(acoustic, &QPushButton::clicked, dialog, [dialog] { dialog->done(kAcoustic); });
  connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  openDialog(dialog, guard([this](int result) {
               if (result != kVibration && result != kAcoustic) return;
               if (!services_.openAnalysis) return;
               // A missing A means from frame 0. A missing B is passed as -1, an open end, unlike
               // recordSplitter(), which looks up the real frame count.
               const int64_t from = record_->rangeA ? record_->rangeA->index : 0;
               const int64_t to = record_->rangeB ? record_->rangeB->index : -1;
               Page* page = services_.openAnalysis(
                   result == kVibration ? OfflineAnalysis::vibration : OfflineAnalysis::acoustic, record_, from, to);
               // openAnalysis may return no page, and the page may have no navigator; in either
               // case this screen simply stays.
               if (page && navigator()) navigator()->push(page);
             }));
}

// Works out the frames to copy and asks for a name; startExtraction() does the rest. One mark is
// enough: with A at 96000 and no B in a file of 240000 frames the cut is 96000 to 240000, and with
// just B at 48000 it is 0 to 48000.
void PageRecord::recordSplitter() {
  const DbRecord::Segment a = record_->rangeA;
  const DbRecord::Segment b = record_->rangeB;
  if (!a && !b) return;
  int64_t from = 0;
  int64_t to = 0;
  {
    // The file is opened even when both marks are set, so one that cannot be read ends here before
    // a dialog appears. The inner block closes the reader before the extraction opens the same
    // file.
    WavReader reader;
    if (!reader.open(getRecordDataFilePath())) return;
    from = a ? a->index : 0;
    to = b ? b->index : reader.frames();
    reader.close();
  }
  // A at or behind B leaves nothing to copy, and no dialog is shown.
  if (from >= to) return;
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("record.extractDialog"));
  dialog->setWindowTitle(tr2("Extract this record", "提取记录数据"));
  dialog->setMinimumWidth(360);
  auto* layout = new QVBoxLayout(dialog);
  addDialogHeading(dialog, layout);
  // Shows a frame as wall-clock time: frame 96000 at 48000 Hz is 2000 ms after the record's start.
  auto at = [this](int64_t frame) {
    return qs(Preference::formatRecordTime(offsetTime(record_->start, frameMilliseconds(frame, record_->freq))));
  };
  auto* fromLine = new ElidedLabel(tr2("From", "从") + QStringLiteral(": ") + (a ? qs(a->name) : QString()) +
                                       QStringLiteral(" (") + at(from) + QStringLiteral(")"),
                                   dialog);
  fromLine->setObjectName(QStringLiteral("extract.from"));
  auto* toLine = new ElidedLabel(tr2("To", "到") + QStringLiteral(": ") + (b ? qs(b->name) : QString()) +
                                     QStringLiteral(" (") + at(to) + QStringLiteral(")"),
                                 dialog);
  toLine->setObjectName(QStringLiteral("extract.to"));
  layout->addWidget(fromLine);
  layout->addWidget(toLine);
  auto* nameLabel = new QLabel(tr2("New Record Name", "新记录名称"), dialog);
  nameLabel->setObjectName(QStringLiteral("extract.nameLabel"));
  layout->addWidget(nameLabel);
  auto* field = new QLineEdit(QStringLiteral("New Record"), dialog);
  field->setObjectName(QStringLiteral("extract.name"));
  layout->addWidget(field);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(tr2("Cancel", "取消"), dialog);
  cancel->setObjectName(QStringLiteral("dialog.cancel"));
  cancel->setFlat(true);
  auto* ok = new QPushButton(tr2("OK", "确定"), dialog);
  ok->setObjectName(QStringLiteral("dialog.ok"));
  ok->setFlat(true);
  ok->setDefault(true);  // Enter in the name field means OK
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  // The name field is a child of the dialog, so its text has to be read while this handler runs;
  // the frames are captured by value, so moving a mark meanwhile does not alter the cut.
  openDialog(dialog, guard([this, field, from, to](int result) {
               if (result != QDialog::Accepted) return;
               startExtraction(from, to, field->text());
             }));
}

// The order matters: a free file name first, then the new entry, then the open dialog, and last
// the copy. The copy's outcome closes the dialog, and the dialog's result decides whether the
// entry joins the list, so a failed or cancelled copy is never listed.
void PageRecord::startExtraction(int64_t from, int64_t to, const QString& name) {
  const fs::path directory = Preference::getRecordDirectory();
  std::error_code ec;
  // The error_code form does not throw; ec is not looked at, so a folder that could not be made
  // shows up later as a failed extraction.
  fs::create_directories(directory, ec);
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(scheduler().wallNow().time_since_epoch()).count();
  // The copy refuses an existing file; two extractions in one millisecond take the next
  // millisecond's name. Never "<ms>-<n>.wav": that is a finished recording's name, and what a
  // cancel or a crash left of the extract would be listed as a recording at the next load.
  std::string target;
  // Both the folder and the list are asked, since an entry may name a file that is not there. If
  // 1700.wav is taken and 1701.wav is free, the second is used; after 1000 taken names the
  // extraction does not start.
  for (int n = 0; n < 1000; ++n) {
    const std::string candidate = std::to_string(now + n) + ".wav";
    if (!fs::exists(directory / candidate, ec) && !db_.namesFileName(candidate)) {
      target = (directory / candidate).string();
      break;
    }
  }
  if (target.empty()) return;

  auto* progress = new FixedDialog(this);
  progress->setObjectName(QStringLiteral("record.extractProgress"));
  progress->setWindowTitle(tr2("Extract this record", "提取记录数据"));
  progress->setMinimumWidth(320);
  auto* layout = new QVBoxLayout(progress);
  auto* heading = new QLabel(progress->windowTitle(), progress);
  heading->setObjectName(QStringLiteral("dialog.title"));
  layout->addWidget(heading);
  auto* bar = new QProgressBar(progress);
  // An equal minimum and maximum of 0 makes Qt show a busy bar without a percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  layout->addWidget(bar);
  auto* cancel = new QPushButton(tr2("Cancel", "取消"), progress);
  cancel->setObjectName(QStringLiteral("extract.cancel"));
  cancel->setFlat(true);
  layout->addWidget(cancel, 0, Qt::AlignRight);
  // The dialog stays until the copy has stopped at its next block.
  connect(cancel, &QPushButton::clicked, this, [this] {
    // This just asks the copy to stop. The dialog is closed by the outcome handler further down,
    // which also runs for a cancelled copy.
    if (extraction_) extraction_->cancel();
  });
  const std::string source = getRecordDataFilePath();
  const std::string newName = name.toStdString();
  // The new entry begins at the cut, not at the record's start: from frame 96000 at 48000 Hz it
  // starts 2 s later. Sensor, format and channels are taken over, but the marks are not, as their
  // positions count from the old start.
  const DbRecord& r = *record_;
  // Stored by its name in the record folder, so the entry still finds its file once the data
  // folder has been moved.
  auto added = std::make_shared<DbRecord>(newName, offsetTime(r.start, frameMilliseconds(from, r.freq)),
                                          offsetTime(r.start, frameMilliseconds(to, r.freq)),
                                          fs::path(target).filename().string(), r.sensorName, r.sensorId, r.freq, r.chs,
                                          r.format, r.velumets, r.transducers, std::vector<DbRecord::Segment>{});
  openDialog(progress, guard([this, target, added, newName](int result) {
               // A stopped extraction adds no record; the frames it copied stay in its file.
               if (result != QDialog::Accepted) return;
               // Once the list naming the extract is on the disk, its note has nothing left to
               // tell; until then it lists the extract at the next start. A failure heard after
               // the viewer has gone is told on the window.
               db_.addRecord(added, guard(
                                        [this, newName, target](const FileWriteResult& saved) {
                                          if (saved) WavExtraction::removeExtractNote(target);
                                          notify(extractNotice(newName, saved));
                                        },
                                        [newName, target](const QWidget* window, const FileWriteResult& saved) {
                                          if (saved) WavExtraction::removeExtractNote(target);
                                          if (!saved) WidgetNotification::show(window, extractNotice(newName, saved));
                                        }));
             }));
  QPointer<FixedDialog> handle(progress);
  // One block per work on the writer thread, so the screen stays responsive and the cancel is
  // heard midway.
  extraction_ = std::make_unique<WavExtraction>(scheduler());
  // Started after the dialog is open, so the outcome has something to close. The entry's fields go
  // along as a map, which lets the extraction describe its result before the list holds it.
  extraction_->start(source, target, from, to, guard([this, handle](const WavExtraction::Outcome& outcome) {
                       // A cancel is the user's own; a failure is told.
                       if (!outcome.ok && !outcome.cancelled) {
                         qWarning("extract: %s", outcome.error.c_str());
                         notify(failureNotice({"The record \"%1\" could not be extracted: %2", "无法提取记录“%1”：%2"},
                                              outcome.told()));
                       }
                       // The result code carries the outcome on: Accepted makes the dialog's
                       // handler add the record, Rejected drops the prepared entry.
                       if (handle) handle->closeWith(outcome.ok ? QDialog::Accepted : QDialog::Rejected);
                     }),
                     added->toMap());
}

void PageRecord::deleteRecord() {
  // One delete at a time: a second would find the entry already gone from the list.
  if (deleting_) return;
  // A file the program may not touch (outside the record folder, or named so that it leads out)
  // stays where it is; the entry alone goes, so it never sticks in the list.
  const RecordFilePath file = resolveRecordFile(record_->dataFile);
  // Three cases: an entry without a file name takes the ordinary delete; a path that does not
  // resolve keeps its file; a path that resolves but lies outside the record folder keeps it too.
  // insideRecordFolder() is asked only about a resolved path.
  const bool keepFile = !record_->dataFile.empty() && (!file.ok() || !insideRecordFolder(file.path));
  // Copied now, because the confirmation and the closing notice need the name independently of the
  // entry.
  const QString name = qs(record_->name);
  const QString question =
      keepFile ? tr2("Remove \"%1\" from the list? Its file (%2) is not inside the record folder and is not deleted.",
                     "从列表中移除“%1”？其文件（%2）不在记录文件夹内，不会被删除。")
                     .arg(name, qs(record_->dataFile))
               : tr2("Delete", "删除") + QStringLiteral(" \"") + name + QStringLiteral("\"?");
  showConfirmDialog(this, tr2("Confirm", "确认"), question, tr2("OK", "确定"), tr2("Cancel", "取消"),
                    guard([this, keepFile, name](bool yes) {
                      // deleting_ is set only after a yes, so two questions could be open
                      // together; the second yes stops here.
                      if (!yes || deleting_) return;
                      deleting_ = true;
                      deleteButton_->setEnabled(false);
                      const QString removedOnly = tr2("\"%1\" was removed from the list; its file was not touched.",
                                                      "已从列表中移除“%1”；其文件未被改动。")
                                                      .arg(name);
                      const TextPair failed{"The record \"%1\" could not be deleted: %2", "无法删除记录“%1”：%2"};
                      // The screen stays until the list without the entry is saved; when it could
                      // not be written the entry is back in the list.
                      db_.deleteRecord(record_, !keepFile,
                                       guard(
                                           [this, keepFile, removedOnly, failed](const FileWriteResult& result) {
                                             // Reset before the result is looked at, so that after
                                             // a failure the page, which stays open, can try the
                                             // delete again.
                                             deleting_ = false;
                                             deleteButton_->setEnabled(true);
                                             if (!result) {
                                               if (!result.error.empty()) qWarning("record: %s", result.error.c_str());
                                               notify(tr2(fillText(failed, {record_->name, result.told()})));
                                               return;
                                             }
                                             if (keepFile) notify(removedOnly);
                                             // Ends the page with true as its result once the list
                                             // without the entry has been saved; the notice about
                                             // a kept file is given before that.
                                             finish(QVariant(true));
                                           },
                                           [record = record_, keepFile, removedOnly, failed](
                                               const QWidget* window, const FileWriteResult& result) {
                                             if (!result) {
                                               tellLate(window, failed, record->name, result);
                                             } else if (keepFile) {
                                               WidgetNotification::show(window, removedOnly);
                                             }
                                           }),
                                       // Told wherever the user is by then: this screen may have gone.
                                       [window = QPointer<QWidget>(window())](const UserText& fileKept) {
                                         WidgetNotification::show(window, tr2(fileKept));
                                       });
                    }));
}

}  // namespace quorvane
