#pragma once
// A picture from the program's assets drawn to cover its whole area (cut at the sides or at top
// and bottom), or to fit inside it.

#include <QImage>
#include <QWidget>

namespace quorvane {

class Picture : public QWidget {
  Q_OBJECT
 public:
  enum class Mode { cover, fit, stretch };
  // path in the resources (":/assets/images/home-big.jpg").
  Picture(const QString& path, Mode mode, QWidget* parent = nullptr);
  bool loaded() const { return !image_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  Mode mode_;
};

}  // namespace quorvane
