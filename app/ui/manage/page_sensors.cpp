/*
 * Lists stored sensors and transducers as one scrolling column of cards and opens an editor page
 * for the card that is pressed. Data runs one way: a load fills two vectors from the two stores,
 * rebuild() turns the vectors into cards, and each card's press handler holds the shared pointer
 * it was built from. The editors get that pointer together with the store this page reads, and
 * their return starts the load again, so cards are replaced as a whole and not patched one by one.
 */
#include "app/ui/manage/page_sensors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/engine/sensor/db_sensor_source_file.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/db_transducers.h"
#include "app/ui/manage/page_sensor.h"
#include "app/ui/manage/page_transducer.h"
#include "app/ui/shell/kit/icons.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/safe_call.h"
#include "app/ui/shell/kit/scroll_content.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_elided_label.h"
#include "app/ui/shell/kit/widget_floating_button.h"
#include "app/ui/shell/kit/widget_title_bar.h"

namespace quorvane {

namespace {

// Each input's sensitivity as one count per output unit, joined by "; ".
QString sensitivitiesText(const SensorSource& source) {
  QStringList parts;
  for (const InputChannel& input : source.inputs) {
    // The try sits inside the loop, so one input that throws falls back alone and the others keep
    // their full text.
    std::string text;
    try {
      text = input.sensitivity.toString();
    } catch (const std::exception&) {
      // A chain whose units do not convert: its digital part is what can be told.
      text = input.sensitivity.digitalInput.toString();
    }
    parts << qs(text);
  }
  // Two inputs give "a; b", one input gives no separator, and a source without inputs gives an
  // empty string, which leaves the card's third line blank.
  return parts.join(QStringLiteral("; "));
}

// A card that reacts to a press anywhere on it.
class Card : public QPushButton {
 public:
  explicit Card(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    // The width follows the page while the height stays at the size hint, so spare height goes to
    // the stretch under the last card.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 4px; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(KXTheme::css(KXTheme::surface), KXTheme::css(KXTheme::divider), KXTheme::css(KXTheme::fieldFill)));
  }
  // A push button measures its own text and icon, and this one has neither. Its content is child
  // labels in a layout, so the layout has to supply the size or the card would be too low for its
  // three lines.
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
  QSize minimumSizeHint() const override { return sizeHint(); }
};

}  // namespace

// A null database is replaced by a default-constructed one, so the later calls can use database_
// without a check.
SensorsPage::SensorsPage(std::shared_ptr<DBSensorSourceFile> database, QWidget* parent)
    : Page(parent),
      database_(database ? std::move(database) : std::make_shared<DBSensorSourceFile>()),
      dbTransducers_(std::make_shared<DbTransducers>()) {
  setObjectName(QStringLiteral("sensors"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new TitleBar(tr2("Sensors", "传感器管理"), TitleBar::Leading::back, this));
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("sensors.list"));
  setUpPageScroll(scroll_);
  layout->addWidget(scroll_, 1);
  // The button is not added to the layout, so it takes no row away from the list.
  add_ = floatingActionButton(QStringLiteral("sensors.add"), QStringLiteral("add"), tr2("Add Transducer", "添加传感器"),
                              this, 24);
  connect(add_, &QPushButton::clicked, this, [this] { addTransducer(); });
  // Both vectors are still empty here, so this only gives the scroll area an empty column. The
  // stores are first read in onFirstShown().
  rebuild();
}

SensorsPage::Icon SensorsPage::getIcon(const SensorSource& source) {
  switch (source.deviceType) {
    case DeviceType::Sensor: return {QStringLiteral("velumet"), 64};
    case DeviceType::Mic: return {QStringLiteral("microphone"), 64};
    case DeviceType::Conditioner: return {QStringLiteral("conditioner"), 64};
    // None shares the fallback below with values outside the enum. Its 32-pixel picture is centred
    // in the 64-pixel box that card() sets up, with 16 pixels free on each side.
    case DeviceType::None: break;
  }
  return {QStringLiteral("device"), 32};
}

void SensorsPage::onFirstShown() { loadSensorSources(); }

void SensorsPage::loadSensorSources() {
  // The results go into locals, so the members stay as they were until safeCall() returns.
  // Whatever the locals hold then replaces the members, an empty list included.
  std::vector<std::shared_ptr<SensorSource>> sources;
  std::vector<std::shared_ptr<Transducer>> transducers;
  safeCall("sensor list load", [&] {
    // Each store is refreshed before it is queried; in the other order the query would answer from
    // the state before the refresh.
    database_->refresh();
    sources = database_->loadAllSensorSources();
    dbTransducers_->refresh();
    transducers = dbTransducers_->queryAll();
  });
  // Both lists at once: what is shown comes from one load.
  sources_ = std::move(sources);
  transducers_ = std::move(transducers);
  rebuild();
}

void SensorsPage::rebuild() {
  discardScrollContent(scroll_);
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(8, 8, 8, 88);  // room under the last card for the add button
  rows->setSpacing(4);
  // The index is used only for the object name. A press works with the captured pointer, so it
  // does not depend on positions in the vector.
  for (size_t i = 0; i < sources_.size(); ++i)
    rows->addWidget(_buildSensorSourceCard(sources_[i], static_cast<int>(i)));
  rows->addSpacing(8);
  for (size_t i = 0; i < transducers_.size(); ++i) {
    rows->addWidget(_buildTransducerCard(transducers_[i], static_cast<int>(i)));
  }
  rows->addStretch(1);
  // The scroll area takes ownership of the content here. The layout must already be installed at
  // this point, because Qt does not show a layout added to the widget after setWidget().
  scroll_->setWidget(content);
}

QWidget* SensorsPage::card(const Icon& icon, const QString& name, const QString& identifier,
                           const QString& sensitivity) {
  // Created without a parent: the caller has to put the returned card into a layout, which then
  // gives it an owner.
  auto* card = new Card(nullptr);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(16);
  auto* picture = new QLabel(card);
  picture->setObjectName(QStringLiteral("card.icon"));
  picture->setProperty("icon", icon.name);
  picture->setProperty("iconSize", icon.size);
  // The box has the same size for every icon, so the text of all cards starts at the same left
  // edge.
  picture->setFixedSize(64, 64);
  picture->setAlignment(Qt::AlignCenter);
  picture->setPixmap(renderIcon(icon.name, KXTheme::accent, icon.size, devicePixelRatioF()));
  row->addWidget(picture, 0, Qt::AlignVCenter);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  const TypeScale scale = TypeScale::of(this);
  auto line = [&](const QString& text, const char* objectName, TextStyle style) {
    auto* label = new ElidedLabel(text, card);
    label->setObjectName(QString::fromLatin1(objectName));
    style.applyTo(label);
    // Mouse events pass through the label to the button beneath, so a press on the text counts as
    // a press on the card.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    lines->addWidget(label);
  };
  TextStyle bold = scale.bodyLarge;
  bold.font.setBold(true);
  line(name, "card.name", bold);
  line(identifier, "card.identifier", scale.bodyMedium);
  TextStyle grey = scale.bodyMedium;
  grey.color = KXTheme::secondary;
  line(sensitivity, "card.sensitivity", grey);
  row->addLayout(lines, 1);
  picture->setAttribute(Qt::WA_TransparentForMouseEvents);
  return card;
}

QWidget* SensorsPage::_buildSensorSourceCard(const std::shared_ptr<SensorSource>& source, int index) {
  QWidget* w = card(getIcon(*source), qs(source->readableName()), qs(source->identifier()), sensitivitiesText(*source));
  w->setObjectName(QStringLiteral("sensors.card.%1").arg(index));
  // The cast holds because card() creates a Card, which is a QPushButton. The source is captured
  // by value, so it stays alive even after a reload has replaced sources_.
  connect(static_cast<QPushButton*>(w), &QPushButton::clicked, this, [this, source] { _showSensorSource(source); });
  return w;
}

QWidget* SensorsPage::_buildTransducerCard(const std::shared_ptr<Transducer>& transducer, int index) {
  QWidget* w = card({QStringLiteral("transducer"), 64}, qs(transducer->name()), qs(transducer->identifier()),
                    qs(transducer->sensitivityString()));
  w->setObjectName(QStringLiteral("sensors.transducer.%1").arg(index));
  connect(static_cast<QPushButton*>(w), &QPushButton::clicked, this,
          [this, transducer] { _showTransducer(transducer); });
  return w;
}

void SensorsPage::_showSensorSource(const std::shared_ptr<SensorSource>& source) {
  if (!navigator()) return;
  // The page result is ignored: a reload follows whether or not the editor reports a change.
  navigator()->push(new SensorPage(database_, source), guard([this](PageResult) { loadSensorSources(); }));
}

void SensorsPage::_showTransducer(const std::shared_ptr<Transducer>& transducer) {
  if (!navigator()) return;
  navigator()->push(new TransducerPage(transducer, dbTransducers_), guard([this](PageResult) { loadSensorSources(); }));
}

void SensorsPage::addTransducer() {
  if (!navigator()) return;
  // A null transducer takes the place of an existing entry, since there is none to edit yet.
  navigator()->push(new TransducerPage(nullptr, dbTransducers_), guard([this](PageResult) { loadSensorSources(); }));
}

}  // namespace quorvane
