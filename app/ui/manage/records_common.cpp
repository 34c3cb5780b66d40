/*
 * Holds the small helpers the record screens share: a set of desktop services, frame and time
 * arithmetic, a painted busy indicator and two dialog builders. The file picker and the text
 * dialog are asynchronous: both return at once and hand their answer to a callback when the user
 * closes them. The text dialog takes its heading from addDialogHeading, which reads the window
 * title, so the title must be set first. The indicator has no timer of its own and turns only as
 * far as its owner calls advance.
 */
#include "app/ui/manage/records_common.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/platform/desktop_folder_opener.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_elided_label.h"

namespace quorvane {

RecordServices RecordServices::desktop() {
  // Static, so the pointer put into each returned RecordServices stays valid for as long as the
  // program runs.
  static DesktopFolderOpener opener;
  RecordServices services;
  services.folderOpener = &opener;
  services.pickWavFiles = [](QWidget* context, std::function<void(QStringList)> done) {
    auto* dialog = new QFileDialog(context);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(QStringLiteral("WAV (*.wav *.WAV)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The two signals cover both ways out: chosen files are passed on, and a rejected dialog
    // answers an empty list, so the caller hears back after a cancel too.
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [done](const QStringList& files) { done(files); });
    QObject::connect(dialog, &QDialog::rejected, dialog, [done] { done({}); });
    dialog->open();
  };
  return services;
}

// Adds on the time point, not on the date fields, so a sum that passes midnight or a month's end
// carries over by itself.
LocalDateTime offsetTime(const LocalDateTime& start, int64_t milliseconds) {
  return LocalDateTime::fromTimePoint(start.toTimePoint() + std::chrono::milliseconds(milliseconds));
}

// Splits the frame into full seconds and a rest: frame 100000 at rate 44100 gives 2 * 1000 plus
// 11800 * 1000 / 44100 = 267, so 2267. The fraction is cut off, not rounded.
int64_t frameMilliseconds(int64_t frame, int64_t rate) {
  if (rate <= 0) return 0;
  // frame * 1000 / rate without forming frame * 1000.
  return (frame / rate) * 1000 + (frame % rate) * 1000 / rate;
}

BusyCircle::BusyCircle(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }

void BusyCircle::setLook(Look look) {
  look_ = look;
  update();
}

void BusyCircle::advance() {
  angle_ = (angle_ + 30) % 360;
  update();
}

void BusyCircle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The inset leaves room for the pen, half of whose width falls outside the outline; without it
  // the stroke would be clipped at the widget's edge.
  const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
  if (look_ == Look::busy) {
    p.setPen(QPen(KXTheme::accent, 4, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The minus sign makes a
    // growing angle turn the three-quarter arc clockwise.
    p.drawArc(r, -angle_ * 16, 270 * 16);
    return;
  }
  const QColor colour = look_ == Look::done ? KXTheme::done : KXTheme::failed;
  p.setPen(QPen(colour, 3));
  p.drawEllipse(r);
  p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
  const QPointF c = r.center();
  if (look_ == Look::done) {
    p.drawPolyline(QPolygonF{{c.x() - 8, c.y()}, {c.x() - 2, c.y() + 6}, {c.x() + 9, c.y() - 6}});
  } else {
    p.drawLine(QPointF(c.x() - 7, c.y() - 7), QPointF(c.x() + 7, c.y() + 7));
    p.drawLine(QPointF(c.x() + 7, c.y() - 7), QPointF(c.x() - 7, c.y() + 7));
  }
}

QLabel* addDialogHeading(QDialog* dialog, QBoxLayout* layout) {
  // The detail dialog's title is the record's name.
  auto* heading = new ElidedLabel(dialog->windowTitle(), dialog);
  heading->setObjectName(QStringLiteral("dialog.title"));
  QFont f = heading->font();
  f.setPointSizeF(f.pointSizeF() * 1.3);
  heading->setFont(f);
  layout->addWidget(heading);
  return heading;
}

QDialog* openTextDialog(QWidget* context, const QString& objectName, const QString& title, const QString& text,
                        bool withCancel, std::function<void(std::optional<QString>)> done) {
  auto* dialog = new QDialog(context);
  dialog->setObjectName(objectName);
  dialog->setWindowTitle(title);
  dialog->setMinimumWidth(320);
  auto* layout = new QVBoxLayout(dialog);
  addDialogHeading(dialog, layout);
  auto* field = new QLineEdit(text, dialog);
  field->setObjectName(QStringLiteral("dialog.text"));
  layout->addWidget(field);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  if (withCancel) {
    auto* cancel = new QPushButton(tr2("Cancel", "取消"), dialog);
    cancel->setObjectName(QStringLiteral("dialog.cancel"));
    cancel->setFlat(true);
    buttons->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  }
  auto* ok = new QPushButton(tr2("OK", "确定"), dialog);
  ok->setObjectName(QStringLiteral("dialog.ok"));
  ok->setFlat(true);
  ok->setDefault(true);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  // Escape also rejects the dialog, so done can hear nullopt even when there is no Cancel button.
  openDialog(dialog, [field, done = std::move(done)](int result) {
    if (!done) return;
    if (result == QDialog::Accepted) {
      done(field->text());
    } else {
      done(std::nullopt);
    }
  });
  return dialog;
}

}  // namespace quorvane
