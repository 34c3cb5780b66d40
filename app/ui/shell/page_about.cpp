#include "app/ui/shell/page_about.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/brelix.h"
#include "app/ui/shell/kit/icons.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/safe_call.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_notification.h"
#include "app/ui/shell/kit/widget_title_bar.h"
#include "app/ui/shell/shell_platform.h"
#include "app/ui/shell/widget_picture.h"

namespace quorvane {
namespace {

// Makes a flat button whose text and icon are two child labels in a layout, because a button's own
// icon and text could not be set at opposite ends of the row. The text label takes the stretch,
// which leaves the picture at the right.
QPushButton* contactRow(QWidget* parent, const QString& text, const QString& icon, const char* name) {
  auto* row = new QPushButton(parent);
  row->setObjectName(QString::fromLatin1(name));
  row->setFlat(true);
  row->setFixedHeight(48);
  row->setCursor(Qt::PointingHandCursor);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(8, 0, 8, 0);
  auto* label = new QLabel(text, row);
  label->setObjectName(QString::fromLatin1(name) + QStringLiteral(".text"));
  // The child labels cover most of the button, so mouse events have to go through them to reach
  // it.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  line->addWidget(label, 1);
  auto* picture = new QLabel(row);
  // The pixel ratio goes along with the size of 24 so the picture can match a scaled screen.
  picture->setPixmap(renderIcon(icon, KXTheme::rowIcon, 24, row->devicePixelRatioF()));
  picture->setAttribute(Qt::WA_TransparentForMouseEvents);
  line->addWidget(picture);
  // The row's own text, for lookups by text.
  row->setAccessibleName(text);
  return row;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(4);
  line->setStyleSheet(QStringLiteral("color: %1;").arg(KXTheme::css(KXTheme::divider)));
  return line;
}

}  // namespace

AboutPage::AboutPage(ShellPlatform& platform, BuildSettings settings)
    : platform_(platform), settings_(std::move(settings)) {
  setObjectName(QStringLiteral("about"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new TitleBar(tr2("About", "关于"), TitleBar::Leading::back, this));

  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 16, 16, 16);
  body->setSpacing(0);
  body->addSpacing(32);
  auto* picture = new Picture(QStringLiteral(":/assets/images/home-big.jpg"), Picture::Mode::fit, this);
  picture->setFixedHeight(128);
  body->addWidget(picture);
  body->addSpacing(24);
  const TypeScale type = TypeScale::of(this);
  auto* product = new QLabel(QStringLiteral("Quorvane"), this);
  product->setObjectName(QStringLiteral("about.product"));
  product->setAlignment(Qt::AlignHCenter);
  type.bodyLarge.applyTo(product);
  body->addWidget(product);
  body->addSpacing(8);
  // Only the separator shows until onFirstShown sets the whole text; version 1.2 with build 34
  // would read 1.2+34.
  versionButton_ = new QPushButton(QStringLiteral("+"), this);
  versionButton_->setObjectName(QString::fromLatin1(kVersion));
  versionButton_->setFlat(true);
  type.bodyLarge.applyTo(versionButton_);
  connect(versionButton_, &QPushButton::clicked, this, &AboutPage::versionPressed);
  body->addWidget(versionButton_, 0, Qt::AlignHCenter);
  body->addSpacing(32);

  contactList_ = new QWidget(this);
  contacts_ = new QVBoxLayout(contactList_);
  contacts_->setContentsMargins(0, 0, 0, 0);
  contacts_->setSpacing(0);
  // Needs contactList_ and contacts_ to exist already. debugMode_ is still false here, so the
  // first list has no debug row.
  buildContacts();
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(contactList_);
  // The scroll area takes the spare height, so a short window shrinks the contacts and the
  // agreements stay in view at the bottom.
  body->addWidget(scroll, 1);

  auto* agreements = new QHBoxLayout;
  agreements->setSpacing(16);
  agreements->addStretch();
  auto* privacy = new QPushButton(tr2("Privacy Agreement", "隐私协议"), this);
  privacy->setObjectName(QString::fromLatin1(kPrivacy));
  privacy->setFlat(true);
  connect(privacy, &QPushButton::clicked, this, [this] { platform_.openLink(settings_.privacyUrl); });
  auto* eula = new QPushButton(tr2("EULA", "用户协议"), this);
  eula->setObjectName(QString::fromLatin1(kEula));
  eula->setFlat(true);
  connect(eula, &QPushButton::clicked, this, [this] { platform_.openLink(settings_.eulaUrl); });
  for (QPushButton* b : {privacy, eula}) {
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, KXTheme::accent);
    b->setPalette(p);
    agreements->addWidget(b);
  }
  agreements->addStretch();
  body->addLayout(agreements);
  // The language is read once, here; a page already built keeps its notice.
  const bool chinese = AppLocalizations::active().isChinese();
  auto* rights = new QLabel(chinese ? settings_.rightsZh : settings_.rightsEn, this);
  rights->setObjectName(QString::fromLatin1(kRights));
  rights->setAlignment(Qt::AlignHCenter);
  body->addWidget(rights);
  auto* reserved = new QLabel(QStringLiteral("All Rights Reserved."), this);
  reserved->setObjectName(QStringLiteral("about.reserved"));
  reserved->setAlignment(Qt::AlignHCenter);
  body->addWidget(reserved);
  column->addLayout(body, 1);
}

// Empties the list and fills it again from settings_ and debugMode_. It runs in the constructor
// and once more when debug mode is turned on, so it must cope with both an empty and a full
// layout.
void AboutPage::buildContacts() {
  // takeAt hands over the layout item but not the widget in it, so the two are disposed of
  // separately. Dividers are widgets too; the closing stretch has no widget and only its item is
  // deleted.
  while (QLayoutItem* item = contacts_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // deleteLater waits for the event loop, so without hiding them the old rows would stay
      // visible among the new ones until then.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  auto* phone = contactRow(contactList_, settings_.supportPhone, QStringLiteral("phone"), kPhone);
  connect(phone, &QPushButton::clicked, this,
          [this] { platform_.openLink(QStringLiteral("tel:") + settings_.supportPhone); });
  contacts_->addWidget(phone);
  contacts_->addWidget(divider(contactList_));
  // The row shows the short host name, while the press opens the full address from websiteUrl.
  auto* web = contactRow(contactList_, settings_.websiteHost, QStringLiteral("web"), kWebsite);
  connect(web, &QPushButton::clicked, this, [this] { platform_.openLink(settings_.websiteUrl); });
  contacts_->addWidget(web);
  contacts_->addWidget(divider(contactList_));
  auto* mail = contactRow(contactList_, settings_.supportEmail, QStringLiteral("e-mail"), kEmail);
  connect(mail, &QPushButton::clicked, this,
          [this] { platform_.openLink(QStringLiteral("mailto:") + settings_.supportEmail); });
  contacts_->addWidget(mail);
  if (debugMode_) {
    contacts_->addWidget(divider(contactList_));
    auto* debug = contactRow(contactList_, QStringLiteral("Debug Information"), QStringLiteral("hub"), kDebug);
    connect(debug, &QPushButton::clicked, this, [this] {
      // Each press makes a new page, so the device and the inputs are asked for again at every
      // opening.
      if (navigator()) navigator()->push(new DebugPage(platform_));
    });
    contacts_->addWidget(debug);
  }
  // Keeps the rows together at the top when the list is shorter than the scroll area.
  contacts_->addStretch();
}

void AboutPage::onFirstShown() {
  // The version arrives like any platform answer: after the first frame.
  scheduler().post(guard([this] {
    version_ = settings_.version;
    buildNumber_ = settings_.buildNumber;
    versionButton_->setText(version_ + QLatin1Char('+') + buildNumber_);
  }));
}

void AboutPage::versionPressed() {
  // Once debug mode is on, taps_ stays at 6 and neither the notice nor the rebuild comes again.
  if (debugMode_) return;
  ++taps_;
  // Presses one to five end here; the sixth raises taps_ to 6, which is no longer below
  // kDebugPresses, and goes on.
  if (taps_ < kDebugPresses) return;
  // Must be set before buildContacts, which reads it to decide on the debug row.
  debugMode_ = true;
  WidgetNotification::show(this, QStringLiteral("Enter debug mode"));
  buildContacts();
}

// Lays out two headed text blocks in a scroll area. Both value labels start empty and are filled
// together by redraw.
DebugPage::DebugPage(ShellPlatform& platform) : platform_(platform) {
  setObjectName(QStringLiteral("debug"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new TitleBar(QStringLiteral("Debug Information"), TitleBar::Leading::back, this));
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget(scroll);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(16, 16, 16, 16);
  rows->setSpacing(0);
  const TypeScale type = TypeScale::of(this);
  auto heading = [&](const QString& text) {
    auto* l = new QLabel(text, list);
    type.titleSmall.applyTo(l);
    rows->addWidget(l);
  };
  heading(QStringLiteral("Device: "));
  deviceLabel_ = new QLabel(list);
  deviceLabel_->setObjectName(QString::fromLatin1(kDevice));
  // Lets the user select the text with the mouse and copy it; plain labels do not allow that.
  deviceLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  deviceLabel_->setWordWrap(true);
  rows->addWidget(deviceLabel_);
  rows->addSpacing(16);
  heading(QStringLiteral("Inputs: "));
  inputsLabel_ = new QLabel(list);
  inputsLabel_->setObjectName(QString::fromLatin1(kInputs));
  inputsLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  inputsLabel_->setWordWrap(true);
  rows->addWidget(inputsLabel_);
  rows->addStretch();
  scroll->setWidget(list);
  column->addWidget(scroll, 1);
}

// Works in a chain: the posted call reads the device description, then asks for the inputs, and
// the answer to that stores both texts and redraws. Nothing is shown before the inputs have
// arrived, not even the device text that is known earlier.
void DebugPage::onFirstShown() {
  scheduler().post(guard([this] {
    // Declared outside the call below so that it is an empty text unless that call fills it.
    QString device;
    safeCall("device description", [&] { device = QString::fromStdString(platform_.deviceInfo().toString()); });
    // device is captured by value, because the answer may come after this function has returned
    // and its locals are gone.
    Brelix().getAllAudioInputAndUsbDevices(guard([this, device](std::string text) {
      device_ = device;
      inputs_ = QString::fromStdString(text);
      redraw();
    }));
  }));
}

void DebugPage::redraw() {
  deviceLabel_->setText(device_);
  inputsLabel_->setText(inputs_);
}

}  // namespace quorvane
