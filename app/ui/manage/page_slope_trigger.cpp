/*
 * Edits one slope trigger directly: a changed field is written to the shared trigger object at
 * once, with no separate save step. After each edit the page is built again from the trigger, so
 * the title, heading and picture follow a new name or slope. Deleting works differently, as the
 * page only asks for confirmation and finishes with true, leaving the removal to the code that
 * opened it.
 */
#include "app/ui/manage/page_slope_trigger.h"

#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/number_text.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/scroll_content.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_editable_fields.h"
#include "app/ui/shell/kit/widget_title_bar.h"

namespace quorvane {

namespace {

// Serves both the heading and the choices of the slope field, so the two use the same wording. A
// value other than Positive reads as negative.
QString slopeText(SlopeType slope) {
  return slope == SlopeType::Positive ? tr2("Positive Slope", "上升沿") : tr2("Negative Slope", "下降沿");
}

// An SVG picture drawn across the full width at a height of half the width.
class WidgetPicture : public QWidget {
 public:
  WidgetPicture(const QString& path, QWidget* parent) : QWidget(parent), renderer_(path, this) {
    setProperty("source", path);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The flag and the two overrides below tell the layout that the height depends on the width: a
    // picture 480 wide asks for 240.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return w / 2; }
  QSize sizeHint() const override { return {480, 240}; }
  bool valid() const { return renderer_.isValid(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF area(0, 0, width(), width() / 2.0);
    // If the layout gives less height than half the width, the picture shrinks to keep its 2:1
    // shape and is centred sideways. A 400 by 150 widget first gets an area 400 by 200, which is
    // too tall, so it becomes 300 by 150 starting at x = 50. With height to spare the picture
    // stays at the top.
    if (area.height() > height()) area = QRectF((width() - 2.0 * height()) / 2, 0, 2.0 * height(), height());
    renderer_.render(&p, area);
  }

 private:
  QSvgRenderer renderer_;
};

}  // namespace

// The trigger must not be null, because rebuild() dereferences it without a check.
SlopeTriggerPage::SlopeTriggerPage(std::shared_ptr<AnalysisSlopeTrigger> trigger, QWidget* parent)
    : Page(parent), trigger_(std::move(trigger)) {
  setObjectName(QStringLiteral("trigger"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  titleBar_ = new TitleBar(QString(), TitleBar::Leading::back, this);
  QToolButton* remove =
      titleBar_->addAction(QStringLiteral("remove"), QStringLiteral("trigger.delete"), tr2("Delete", "删除"));
  connect(remove, &QToolButton::clicked, this, [this] { clickDelete(); });
  layout->addWidget(titleBar_);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("trigger.list"));
  setUpPageScroll(scroll_);
  layout->addWidget(scroll_, 1);
  // Comes last because rebuild() uses both titleBar_ and scroll_; it also fills in the title left
  // empty above.
  rebuild();
}

// Slope and language combine to four asset names, for example a negative slope in Chinese gives
// "slope_negative_zh".
QString SlopeTriggerPage::pictureName(SlopeType slope, bool chinese) {
  QString name = slope == SlopeType::Positive ? QStringLiteral("slope_positive") : QStringLiteral("slope_negative");
  return chinese ? name + QStringLiteral("_zh") : name;
}

QString SlopeTriggerPage::pictureName() const {
  return pictureName(trigger_->slope, AppLocalizations::active().isChinese());
}

QWidget* SlopeTriggerPage::_buildPreviewGraph() {
  // The page is only the first parent. Adding the picture to the preview layout in rebuild() moves
  // it into the scroll content, so it belongs to the content that the next rebuild discards.
  auto* picture = new WidgetPicture(QStringLiteral(":/assets/images/%1.svg").arg(pictureName()), this);
  picture->setObjectName(QStringLiteral("trigger.preview"));
  return picture;
}

void SlopeTriggerPage::rebuild() {
  // The field callbacks below capture this reference, not a shared pointer. It stays valid as long
  // as trigger_ keeps the same object.
  AnalysisSlopeTrigger& t = *trigger_;
  const AppLocalizations& l10n = AppLocalizations::active();
  titleBar_->setTitle(QString::fromStdString(t.getName(l10n)));

  discardScrollContent(scroll_);
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);

  auto* heading = new QLabel(slopeText(t.slope), content);
  heading->setObjectName(QStringLiteral("trigger.heading"));
  heading->setContentsMargins(32, 16, 32, 8);
  TextStyle headingStyle = TypeScale::of(this).titleSmall;
  headingStyle.font.setPointSizeF(headingStyle.font.pointSizeF() * 1.3);
  headingStyle.applyTo(heading);
  rows->addWidget(heading);
  auto* previewBox = new QWidget(content);
  auto* previewLayout = new QVBoxLayout(previewBox);
  previewLayout->setContentsMargins(16, 0, 16, 8);
  previewLayout->addWidget(_buildPreviewGraph());
  rows->addWidget(previewBox);

  // Wraps a setter into a field callback. The value must be stored before rebuild(), which reads
  // the trigger again; the rebuild also discards the row that sent the edit, so nothing here
  // touches that row afterwards.
  auto edited = [this](auto apply) {
    return guard([this, apply](const QVariant& v) {
      apply(v);
      rebuild();
    });
  };
  auto add = [rows](QWidget* row, const char* name) {
    row->setObjectName(QString::fromLatin1(name));
    rows->addWidget(row);
  };

  add(WidgetEditableFields::buildTextField(this, tr2("Name", "名称"), QString::fromStdString(t.getName(l10n)),
                                           edited([&t](const QVariant& v) { t.setName(v.toString().toStdString()); })),
      "trigger.name");
  // The current slope is passed as its integer value and has to match an entry of the list 0, 1,
  // so this relies on Positive being 0 and Negative being 1. The labels must keep the same order
  // as the values.
  add(WidgetEditableFields::buildSelectionField(
          this, tr2("Slope", "触发沿"), QVariant(static_cast<int>(t.slope)), QVariantList{0, 1},
          edited([&t](const QVariant& v) { t.slope = v.toInt() == 0 ? SlopeType::Positive : SlopeType::Negative; }),
          QStringList{slopeText(SlopeType::Positive), slopeText(SlopeType::Negative)}),
      "trigger.slope");
  // Shared by threshold and hysteresis, which accept fractions and get no range here.
  TextFieldOptions real;
  real.numberOnly = true;
  add(WidgetEditableFields::buildTextField(this, tr2("Threshold", "阈值"),
                                           QString::fromStdString(plainNumber(t.threshold)),
                                           edited([&t](const QVariant& v) { t.threshold = v.toDouble(); }), real),
      "trigger.threshold");
  add(WidgetEditableFields::buildTextField(this, tr2("Hysteresis", "迟滞"),
                                           QString::fromStdString(plainNumber(t.hysteresis)),
                                           edited([&t](const QVariant& v) { t.hysteresis = v.toDouble(); }), real),
      "trigger.hysteresis");
  // Delay is a whole number of milliseconds whose sign gives the direction: -50 means 50 ms
  // backward. The limits are integer constants, cast because the options take doubles.
  TextFieldOptions delay;
  delay.intOnly = true;
  delay.rangeMin = static_cast<double>(kMinDelay);
  delay.rangeMax = static_cast<double>(kMaxDelay);
  add(WidgetEditableFields::buildTextField(this, tr2("Delay(Backward:-, Forward:+) (ms)", "延迟(向左:-, 向右:+) (ms)"),
                                           QString::number(t.delay),
                                           edited([&t](const QVariant& v) { t.delay = v.toLongLong(); }), delay),
      "trigger.delay");
  // Holding has its own options object, so its limits stay independent of those for the delay.
  TextFieldOptions holding;
  holding.intOnly = true;
  holding.rangeMin = static_cast<double>(kMinHolding);
  holding.rangeMax = static_cast<double>(kMaxHolding);
  add(WidgetEditableFields::buildTextField(this, tr2("Holding (ms)", "保持 (ms)"), QString::number(t.holding),
                                           edited([&t](const QVariant& v) { t.holding = v.toLongLong(); }), holding),
      "trigger.holding");
  rows->addStretch(1);
  // Installed only after all rows are in place, so the scroll area receives a complete column.
  scroll_->setWidget(content);
}

void SlopeTriggerPage::clickDelete() {
  showConfirmDialog(this, tr2("Notification", "注意"), tr2("Delete this trigger?", "删除当前触发?"), tr2("OK", "确定"),
                    tr2("Cancel", "取消"), guard([this](bool yes) {
                      // Any answer but yes leaves the page open and the trigger unchanged.
                      if (yes) finish(QVariant(true));
                    }));
}

}  // namespace quorvane
