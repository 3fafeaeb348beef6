// Build-time tool: rasterises an SVG into a square RGBA PNG.
// Usage: tovanel-make-png <input.svg> <size> <output.png>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  // Exit code 2 marks a usage error; 1 marks an input that cannot be read or an output that cannot
  // be written.
  if (argc != 4) {
    std::fputs("usage: tovanel-make-png <input.svg> <size> <output.png>\n", stderr);
    return 2;
  }
  // atoi gives 0 for text that is not a number, so such a size fails the range check.
  const int size = std::atoi(argv[2]);
  if (size <= 0 || size > 1024) {
    std::fputs("tovanel-make-png: size must be 1..1024\n", stderr);
    return 2;
  }
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid()) {
    std::fprintf(stderr, "tovanel-make-png: cannot read %s\n", argv[1]);
    return 1;
  }
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
  }
  if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    std::fprintf(stderr, "tovanel-make-png: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
