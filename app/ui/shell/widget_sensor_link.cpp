/*
 * Shows the current sensor in a bar and lets the user choose or edit it. start() attaches a
 * listener to the sensor manager and loads the sensors; the choice goes to the manager, and the
 * listener brings changes back into current_ and has the bar rebuilt. Replies and dialog answers
 * can arrive after the bar is gone, so their callbacks hold it through a QPointer and check that
 * first. stop() detaches the listener, and the destructor calls it too.
 */
#include "app/ui/shell/widget_sensor_link.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/engine/sensor/db_sensor_source_file.h"
#include "app/engine/sensor/sensor_manager.h"
#include "app/engine/sensor/sensor_source.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/icons.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/safe_call.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_elided_label.h"
#include "app/ui/shell/kit/widget_notification.h"

namespace quorvane {
namespace {

// Sets both text roles, since labels paint with WindowText and buttons with ButtonText.
void setColor(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  p.setColor(QPalette::ButtonText, c);
  w->setPalette(p);
}

QPushButton* textButton(QWidget* parent, const QString& text, const TextStyle& style, const char* name) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setFlat(true);
  b->setFont(style.font);
  setColor(b, style.color);
  b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 2px 0px; }"));
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// The sensor's name as a pressable line: the name is the user's, so it is cut to the bar's width
// instead of widening it (a button's own text would set its width).
QPushButton* nameButton(QWidget* parent, const QString& text, const TextStyle& style, const char* name) {
  QPushButton* b = textButton(parent, QString(), style, name);
  auto* row = new QHBoxLayout(b);
  row->setContentsMargins(0, 2, 0, 2);
  auto* label = new ElidedLabel(text, b);
  label->setObjectName(QString::fromLatin1(name) + QStringLiteral(".text"));
  style.applyTo(label);
  // Lets clicks on the text fall through to the button beneath, which is what carries the clicked
  // signal.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(label);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The button's own text is empty and its size hint knows nothing of the label, so the height
  // comes from the label plus the 2 pixel margins above and below.
  b->setMinimumHeight(label->sizeHint().height() + 4);
  return b;
}

}  // namespace

// Returns as soon as the dialog is open; the answer comes later through onChosen, as an index into
// sources or -2 when nothing was chosen.
QDialog* ShowSensorSouceSelectionDialog(QWidget* context, const std::vector<std::shared_ptr<SensorSource>>& sources,
                                        std::function<void(int)> onChosen) {
  auto* dialog = new QDialog(context);
  dialog->setObjectName(QString::fromLatin1(SensorLinkWidget::kSelection));
  const QString heading = tr2("Please select a sensor: ", "请选择传感器:");
  dialog->setWindowTitle(heading);
  dialog->setMinimumWidth(360);
  auto* layout = new QVBoxLayout(dialog);
  auto* title = new QLabel(heading, dialog);
  title->setObjectName(QStringLiteral("sensorBar.selection.heading"));
  TypeScale::of(dialog).titleSmall.applyTo(title);
  layout->addWidget(title);
  auto* scroll = new QScrollArea(dialog);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget(scroll);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  // Shared by the row handlers and the closing callback, which both run after this function has
  // returned. Rows count from 0, so -2 can never be mistaken for one.
  auto chosen = std::make_shared<int>(-2);
  for (size_t i = 0; i < sources.size(); ++i) {
    auto* row = new QPushButton(qs(sources[i]->readableName()), list);
    row->setObjectName(QStringLiteral("%1.%2").arg(QString::fromLatin1(SensorLinkWidget::kSelection)).arg(i));
    row->setFlat(true);
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 12px 8px; }"));
    QObject::connect(row, &QPushButton::clicked, dialog, [dialog, chosen, i] {
      *chosen = static_cast<int>(i);
      dialog->accept();
    });
    rows->addWidget(row);
  }
  rows->addStretch();
  scroll->setWidget(list);
  layout->addWidget(scroll);
  openDialog(dialog, [chosen, onChosen = std::move(onChosen)](int result) {
    if (onChosen) onChosen(result == QDialog::Accepted ? *chosen : -2);
  });
  return dialog;
}

// The bar's ears on the sensor manager.
class SensorLinkWidget::_SensorListener : public SensorListener {
 public:
  explicit _SensorListener(SensorLinkWidget* bar) : bar_(bar) {}

  void onSensorChanged(const std::shared_ptr<SensorSource>& source) override {
    if (!bar_) return;
    // A null source is allowed: the bar then draws its "No sensor connected" line.
    bar_->current_ = source;
    bar_->redraw();
  }
  void onSensorsFound() override {
    // Keeps dialogs from piling up: no prompt while the selection is open or an earlier prompt is
    // still unanswered.
    if (!bar_ || bar_->selectionOpen_ || promptShowing_) return;
    promptShowing_ = true;
    // The callback goes through the bar instead of this, because stop() can destroy the listener
    // while the prompt is still open.
    QPointer<SensorLinkWidget> bar = bar_;
    QDialog* prompt = showConfirmDialog(bar_->dialogParent(), tr2("Sensors found", "发现传感器"),
                                        tr2("Use sensors found, right now?", "立即使用刚刚连接的传感器？"),
                                        tr2("OK", "确定"), tr2("Cancel", "取消"), [bar](bool yes) {
                                          if (!bar) return;
                                          // Cleared for either answer, so that sensors found later
                                          // can prompt again.
                                          if (bar->listener_) bar->listener_->promptShowing_ = false;
                                          if (yes) bar->_selectASensorSource();
                                        });
    prompt->setObjectName(QString::fromLatin1(kPrompt));
  }
  void onCurSensorLost() override {
    if (!bar_) return;
    // current_ is kept, so the name stays on the bar; the redraw asks the manager for the lost
    // state and adds "Disconnected".
    bar_->redraw();
    WidgetNotification::show(bar_, tr2("Sensor lost", "传感器已断开连接"));
  }
  void onCurSensorFound() override {
    if (!bar_) return;
    bar_->redraw();
    WidgetNotification::show(bar_, tr2("Sensor connected", "传感器已连接"));
  }

 private:
  QPointer<SensorLinkWidget> bar_;
  bool promptShowing_ = false;
};

SensorLinkWidget::SensorLinkWidget(SensorManager& manager, std::shared_ptr<DBSensorSourceFile> dbSensorSource,
                                   std::shared_ptr<SensorSource> current, QString platform, const PageFactories& routes,
                                   QWidget* parent)
    : QWidget(parent),
      manager_(manager),
      db_(std::move(dbSensorSource)),
      current_(std::move(current)),
      platform_(std::move(platform)),
      routes_(routes) {
  setObjectName(QStringLiteral("sensorBar"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  // Draws what the constructor was given. Nothing is heard from the manager until start().
  redraw();
}

SensorLinkWidget::~SensorLinkWidget() { stop(); }

// Can be called again after stop(): the listener is attached anew, but started_ stays set, so the
// sensor selection and the platform query run once in the bar's life.
void SensorLinkWidget::start() {
  if (!listener_) {
    listener_ = std::make_unique<_SensorListener>(this);
    // Attached before the sensors are loaded, so that a change reported during the load is not
    // missed.
    manager_.addListener(listener_.get());
  }
  if (started_) return;
  started_ = true;
  _selectASensorSource();
  QPointer<SensorLinkWidget> self(this);
  safeCall("platform text", [&] {
    manager_.getPlatform([self](std::string text) {
      if (!self) return;
      self->platform_ = QString::fromStdString(text);
      self->redraw();
    });
  });
}

void SensorLinkWidget::stop() {
  if (!listener_) return;
  // The manager was given a raw pointer, so the listener must be taken off its list before it is
  // destroyed. This also means the manager has to outlive the bar.
  manager_.removeListener(listener_.get());
  listener_.reset();
}

QWidget* SensorLinkWidget::dialogParent() const {
  // Prefers the navigator's window as parent; a bar outside a navigator uses its own window.
  if (Navigator* nav = Navigator::of(this)) return nav->window();
  return window();
}

void SensorLinkWidget::_selectASensorSource() {
  QPointer<SensorLinkWidget> self(this);
  manager_.loadSensors([self](std::vector<std::shared_ptr<SensorSource>> sources) {
    if (!self) return;
    self->chooseFrom(sources);
  });
}

// Asks the user only when the choice is open. A single source is taken even if it is a microphone,
// and an empty list leaves the current sensor alone. Otherwise microphones are set aside: a Mic
// and sensor A selects A without a dialog, a Mic with A and B offers A and B.
void SensorLinkWidget::chooseFrom(const std::vector<std::shared_ptr<SensorSource>>& sources) {
  if (sources.empty()) return;
  if (sources.size() == 1) {
    manager_.setCurrentSensorSource(sources.front());
    return;
  }
  std::vector<std::shared_ptr<SensorSource>> kept;
  for (const auto& s : sources) {
    if (s->deviceType != DeviceType::Mic) kept.push_back(s);
  }
  if (kept.size() == 1) {
    manager_.setCurrentSensorSource(kept.front());
    return;
  }
  // With nothing but microphones, kept is empty and the full list is offered instead.
  std::vector<std::shared_ptr<SensorSource>> shown = kept.empty() ? sources : kept;
  // Set before the dialog opens, so that onSensorsFound() does not prompt on top of it.
  selectionOpen_ = true;
  QPointer<SensorLinkWidget> self(this);
  // shown is captured by copy, so the index refers to the very list the user saw. A dismissed
  // dialog gives -2, which fails the range check and leaves the current sensor as it is.
  ShowSensorSouceSelectionDialog(dialogParent(), shown, [self, shown](int index) {
    if (!self) return;
    self->selectionOpen_ = false;
    if (index >= 0 && index < static_cast<int>(shown.size())) self->manager_.setCurrentSensorSource(shown[index]);
  });
}

void SensorLinkWidget::openEditor() {
  auto it = routes_.find(Route::sensorEditor);
  Navigator* nav = Navigator::of(this);
  // Without an editor route or a navigator a press on the name does nothing.
  if (it == routes_.end() || !it->second || !nav) return;
  RouteArgs args;
  args.sensorManager = &manager_;
  args.dbSensorSource = db_;
  // Taken from the manager instead of current_, which is the bar's own copy for drawing.
  args.source = manager_.currentSensorSource();
  Page* page = it->second(args);
  if (!page) return;
  QPointer<SensorLinkWidget> self(this);
  nav->push(page, [self](PageResult) {
    if (!self) return;
    // The order counts: the database is refreshed before the manager updates its settings, and
    // current_ is read back last, so the bar draws the result of both.
    self->db_->refresh();
    self->manager_.updateCurSensorSettings();
    self->current_ = self->manager_.currentSensorSource();
    self->redraw();
  });
}

QStringList SensorLinkWidget::shownTexts() const {
  QStringList texts;
  if (!content_) return texts;
  for (QWidget* w : content_->findChildren<QWidget*>()) {
    // A label that holds just a pixmap, such as the warning sign, has an empty text and is left
    // out.
    if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) texts << l->text();
    if (auto* b = qobject_cast<QPushButton*>(w); b && !b->text().isEmpty()) texts << b->text();
  }
  return texts;
}

// Rebuilds the whole content from current_, platform_ and the manager's lost state, so callers
// change the state first and then call this.
void SensorLinkWidget::redraw() {
  if (content_) {
    layout_->removeWidget(content_);
    content_->hide();
    // Deleted later, not at once, because a redraw may be reached while a button inside the old
    // content is still handling its click. Hiding it first keeps it from showing beside the new
    // content.
    content_->deleteLater();
  }
  content_ = new QWidget(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(0);
  const TypeScale type = TypeScale::of(this);
  TextStyle orange = type.titleSmall;
  // Enlarges a copy of the title style by a tenth: 10 points become 11.
  orange.font.setPointSizeF(orange.font.pointSizeF() * 1.1);
  orange.color = KXTheme::caution;

  auto warningRow = [&](QWidget* text) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* sign = new QLabel(content_);
    sign->setObjectName(QString::fromLatin1(kSign));
    sign->setPixmap(renderIcon(QStringLiteral("warning"), KXTheme::caution, 24, devicePixelRatioF()));
    row->addWidget(sign);
    // The stretch of 1 gives the text the width left over by the sign.
    row->addWidget(text, 1);
    column->addLayout(row);
  };

  // This line is a plain label, not a button, since there is no sensor to edit.
  if (!current_) {
    auto* text =
        new QLabel(tr2("No sensor connected", "未连接任何传感器") + QStringLiteral(" on ") + platform_, content_);
    text->setObjectName(QString::fromLatin1(kName));
    text->setWordWrap(true);
    orange.applyTo(text);
    warningRow(text);
  } else {
    const QString name = qs(current_->readableName());
    if (manager_.currentSensorLost()) {
      auto* text = nameButton(
          content_, name + QStringLiteral(" (") + tr2("Disconnected", "未连接") + QStringLiteral(")"), orange, kName);
      // The connection ends when the button is deleted with its content, so repeated redraws do
      // not add up handlers.
      connect(text, &QPushButton::clicked, this, &SensorLinkWidget::openEditor);
      warningRow(text);
    } else {
      TextStyle plain = type.titleSmall;
      plain.font.setPointSizeF(plain.font.pointSizeF() * 1.1);
      auto* text = nameButton(content_, name, plain, kName);
      connect(text, &QPushButton::clicked, this, &SensorLinkWidget::openEditor);
      column->addWidget(text);
      // Checked only for a connected sensor; a lost one shows just its disconnected line here.
      if (current_->isDeviceMayNotBeSupported()) {
        TextStyle red = type.labelLarge;
        red.color = KXTheme::error;
        // Pressing it does nothing: there is no details page.
        auto* warning = textButton(
            content_, tr2("Your device may not be able to use velumets!", "您的设备可能无法正常使用Velumet(Velumets)!"),
            red, kUnsupported);
        column->addWidget(warning);
      }
    }
    // Stands outside the lost check, so a disconnected conditioner still lists its inputs.
    if (current_->deviceType == DeviceType::Conditioner) {
      TextStyle small = type.labelMedium;
      for (size_t i = 0; i < current_->inputs.size(); ++i) {
        const auto& t = current_->inputs[i].sensitivity.transducer;
        // An input without a linked transducer keeps its line as "--", so line i always belongs to
        // input i. t is tested before it is used because it may be null.
        QString label = t && t->linked() ? qs(t->transducer->label()) : QStringLiteral("--");
        auto* line = new ElidedLabel(label, content_);
        line->setObjectName(QStringLiteral("%1.%2").arg(QString::fromLatin1(kTransducer)).arg(i));
        line->setContentsMargins(0, 3, 0, 3);
        small.applyTo(line);
        column->addWidget(line);
      }
    }
  }
  layout_->addWidget(content_);
  // When the bar is already visible, a new child does not appear at once by itself, so it is shown
  // here.
  content_->show();
}

}  // namespace quorvane
