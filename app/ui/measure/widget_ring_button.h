#pragma once
// The large round buttons of the record and replay bars: an outlined ring with a red symbol in
// its middle and, while waiting, a turning arc around it; and the red dot that pulses beside the
// elapsed time while a recording runs.

#include <QAbstractButton>
#include <QWidget>

#include <chrono>

#include "app/model/scheduler.h"

namespace quorvane {

class RingButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Symbol { dot, square, play };
  static constexpr int kIconSize = 64;
  static constexpr int kSymbolSize = 24;

  RingButton(Scheduler& scheduler, QWidget* parent = nullptr);

  Symbol symbol() const { return symbol_; }
  void setSymbol(Symbol symbol);
  bool spinning() const { return spinning_; }
  // The turning arc: it moves on while it is shown.
  void setSpinning(bool spinning);

  QSize sizeHint() const override { return {kIconSize + 8, kIconSize + 8}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void updateTimer();

  Scheduler& scheduler_;
  Symbol symbol_ = Symbol::dot;
  bool spinning_ = false;
  ScopedTimer spinTimer_;
};

// An indeterminate circular progress indicator: an arc that turns while it is shown.
class Spinner : public QWidget {
  Q_OBJECT
 public:
  explicit Spinner(Scheduler& scheduler, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {32, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  Scheduler& scheduler_;
  ScopedTimer timer_;
};

// The opacity of the pulsing dot: from 0.1 up to 1.0 in one second, back down in the next.
double blinkOpacity(std::chrono::milliseconds sinceStart);

class BlinkDot : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSize = 12;

  BlinkDot(Scheduler& scheduler, QWidget* parent = nullptr);
  double opacity() const;
  QSize sizeHint() const override { return {kSize, kSize}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  Scheduler& scheduler_;
  std::chrono::steady_clock::time_point start_;
  ScopedTimer timer_;
};

}  // namespace quorvane
