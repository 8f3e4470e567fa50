#include "console/gui/WindowIcon.h"

#include <QPainter>
#include <QPixmap>

namespace ktx::console {

// Drawn on a 32-unit grid and scaled to the pixmap's size.
QPixmap WindowIconPixmap(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 32.0, size / 32.0);

  const QColor outline(0x20, 0x20, 0x20);
  const QColor navy(0x00, 0x00, 0x80);
  const QColor blue(0x1e, 0x64, 0xc8);
  const QColor green(0x00, 0x80, 0x00);

  // The data sheet: a page with a folded corner, a heading band and rows.
  painter.setPen(QPen(outline, 1.2));
  painter.setBrush(Qt::white);
  const QPointF page[] = {{3.5, 1.5}, {15.5, 1.5}, {20.5, 6.5}, {20.5, 23.5}, {3.5, 23.5}};
  painter.drawPolygon(page, 5);
  painter.drawPolyline(QPolygonF({{15.5, 1.5}, {15.5, 6.5}, {20.5, 6.5}}));
  painter.setPen(Qt::NoPen);
  painter.setBrush(green);
  painter.drawRect(QRectF(6, 8, 12, 3));
  painter.setBrush(QColor(0x80, 0x80, 0x80));
  for (double y : {13.0, 16.5, 20.0}) painter.drawRect(QRectF(6, y, 12, 1.6));

  // The database drum, lower right.
  const QRectF drum(15, 17, 15, 13);
  painter.setPen(QPen(navy, 1.2));
  painter.setBrush(blue);
  painter.drawRect(QRectF(drum.left(), drum.top() + 2.5, drum.width(), drum.height() - 5));
  painter.drawEllipse(QRectF(drum.left(), drum.bottom() - 5, drum.width(), 5));
  painter.setPen(Qt::NoPen);
  painter.drawRect(QRectF(drum.left() + 0.6, drum.top() + 2.5, drum.width() - 1.2, drum.height() - 5));
  painter.setPen(QPen(navy, 1.2));
  painter.setBrush(QColor(0x6e, 0xa8, 0xf0));
  painter.drawEllipse(QRectF(drum.left(), drum.top(), drum.width(), 5));
  return pixmap;
}

QIcon WindowIcon() {
  QIcon icon;
  for (int size : {32, 16}) icon.addPixmap(WindowIconPixmap(size));
  return icon;
}

}  // namespace ktx::console
