/*
 * Runs one operation while the widget shows its progress. The first show starts the operation and
 * a periodic poll; each tick turns the circle and reads the progress. Cancel only asks the
 * operation to stop, and the widget goes on waiting until done is called. Every end, by done or by
 * an exception, goes through ended, which calls the completion a single time.
 */
#include "app/ui/manage/widget_long_time_oper_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/l10n/ui_text.h"
#include "app/ui/manage/records_common.h"
#include "app/ui/shell/kit/safe_call.h"

namespace quorvane {

LongTimeOperDialog::LongTimeOperDialog(Scheduler& scheduler, Operation operation, std::function<void()> cancel,
                                       std::function<double()> progress, std::function<void(bool)> completion,
                                       QString message, QWidget* parent)
    : QWidget(parent),
      scheduler_(scheduler),
      operation_(std::move(operation)),
      cancel_(std::move(cancel)),
      progress_(std::move(progress)),
      completion_(std::move(completion)),
      message_(std::move(message)) {
  setObjectName(QStringLiteral("oper"));
  auto* layout = new QVBoxLayout(this);
  messageLabel_ = new QLabel(this);
  messageLabel_->setObjectName(QStringLiteral("oper.message"));
  messageLabel_->setAlignment(Qt::AlignCenter);
  layout->addWidget(messageLabel_);
  layout->addSpacing(16);
  circle_ = new BusyCircle(this);
  layout->addWidget(circle_, 0, Qt::AlignHCenter);
  layout->addSpacing(4);
  percent_ = new QLabel(this);
  percent_->setObjectName(QStringLiteral("oper.percent"));
  percent_->setAlignment(Qt::AlignCenter);
  layout->addWidget(percent_);
  layout->addSpacing(16);
  cancelButton_ = new QPushButton(tr2("Cancel", "取消"), this);
  cancelButton_->setObjectName(QStringLiteral("oper.cancel"));
  cancelButton_->setFlat(true);
  layout->addWidget(cancelButton_, 0, Qt::AlignHCenter);
  connect(cancelButton_, &QPushButton::clicked, this, [this] { onCancel(); });
  redraw();
}

LongTimeOperDialog::~LongTimeOperDialog() = default;

int LongTimeOperDialog::percentOf(double progress) {
  if (!std::isfinite(progress)) return 0;
  // Cuts off instead of rounding, so 0.999 shows 99 and 100 appears only once the progress reaches
  // 1.
  const double p = std::trunc(progress * 100.0);
  if (p < 0) return 0;
  if (p > 100) return 100;
  return static_cast<int>(p);
}

void LongTimeOperDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  runAsync();
  startTimer();
}

// Hiding stops the polling but not the operation; the next show starts a new poll if the work is
// still going on.
void LongTimeOperDialog::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_.cancel();
  shown_ = 0;
}

void LongTimeOperDialog::runAsync() {
  // started_ is not cleared again, so a widget that is hidden and shown a second time does not
  // repeat the operation.
  if (running_ || started_) return;
  running_ = true;
  started_ = true;
  // The token expires with the widget, so a done that arrives after its destruction returns before
  // touching any member.
  std::weak_ptr<int> token = alive_;
  auto done = [this, token] {
    if (token.expired()) return;
    ended();
  };
  try {
    operation_(done);
  } catch (const std::exception& e) {
    qWarning("long operation: %s", e.what());
    // A throwing operation counts as ended, so the caller still gets the completion it closes the
    // dialog from. The flag passed there tells only whether Cancel was pressed.
    ended();
  } catch (...) {
    qWarning("long operation: unknown exception");
    ended();
  }
}

void LongTimeOperDialog::ended() {
  // Absorbs a second end, such as an operation that calls done and then throws.
  if (completed_) return;
  completed_ = true;
  running_ = false;
  timer_.cancel();
  const bool ok = !cancelled_;
  if (completion_) safeCall("long operation completion", [&] { completion_(ok); });
}

void LongTimeOperDialog::startTimer() {
  if (timer_.active() || completed_) return;
  shown_ = 0;
  redraw();
  std::weak_ptr<int> token = alive_;
  timer_ = ScopedTimer(scheduler_, scheduler_.periodic(kPollInterval, [this, token] {
    if (!token.expired()) tick();
  }));
}

void LongTimeOperDialog::tick() {
  circle_->advance();
  const double p = progress_ ? progress_() : 0.0;
  if (p != shown_ || std::isnan(p)) {
    shown_ = p;
    redraw();
  }
}

void LongTimeOperDialog::onCancel() {
  if (cancelled_) return;
  if (cancel_) safeCall("long operation cancel", [&] { cancel_(); });
  timer_.cancel();
  cancelled_ = true;
  redraw();
  // Polling starts afresh with the percent back at 0, because the operation may need time to stop.
  // If it has already completed, startTimer does nothing.
  if (isVisible()) startTimer();
}

void LongTimeOperDialog::redraw() {
  messageLabel_->setText(cancelled_ ? tr2("Cancelling", "正在取消") : message_);
  percent_->setText(QString::number(percentOf(shown_)) + QStringLiteral("%"));
  cancelButton_->setEnabled(!cancelled_);
}

}  // namespace quorvane
