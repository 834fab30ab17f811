/*
 * Builds the suite's icon by rendering one SVG resource into transparent square pixmaps at eight
 * sizes from 16 to 256. An unreadable resource yields an empty icon.
 */
#include "shared_ui/application_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace shared_ui {

QIcon ApplicationIcon() {
  QSvgRenderer renderer(QStringLiteral(":/quobran/quobran.svg"));
  QIcon icon;
  if (!renderer.isValid()) return icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace shared_ui
