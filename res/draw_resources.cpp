// Draws the wizard's own pictures into a folder (normally res/): the application
// icon at 16, 32 and 48 pixels, and the product picture in the three sizes the
// layouts have room for (164 x 84 for template 102, 429 x 171 for template 103,
// 402 x 232 for the ANSI program's template 102).  The picture shows a Quillon
// interface, its serial cable and a firmware chip with an upward arrow.
//
// The Windows programs take the same pictures as a resource script wants them:
// 24-bit bitmaps (win32/product_*.bmp) and one icon file with the three sizes
// (win32/quillon.ico), its images stored as bitmaps with a mask, which every
// Windows down to 98 can read.
//
// Run by hand when the pictures change; the files are committed:
//   QT_QPA_PLATFORM=offscreen quillon_draw_resources res
#include <QColor>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

const QColor kBlue(0x1f, 0x5f, 0xa8);
const QColor kLightBlue(0x6f, 0xa8, 0xe6);
const QColor kCase(0x3a, 0x3f, 0x47);
const QColor kCaseEdge(0x22, 0x25, 0x2a);
const QColor kGreen(0x3c, 0xc8, 0x5a);
const QColor kOrange(0xf0, 0x8c, 0x1e);

// An upward arrow in `box`.
void DrawArrow(QPainter& p, const QRectF& box, const QColor& colour) {
    QPainterPath arrow;
    const double w = box.width(), h = box.height();
    arrow.moveTo(box.left() + w * 0.5, box.top());
    arrow.lineTo(box.right(), box.top() + h * 0.5);
    arrow.lineTo(box.left() + w * 0.68, box.top() + h * 0.5);
    arrow.lineTo(box.left() + w * 0.68, box.bottom());
    arrow.lineTo(box.left() + w * 0.32, box.bottom());
    arrow.lineTo(box.left() + w * 0.32, box.top() + h * 0.5);
    arrow.lineTo(box.left(), box.top() + h * 0.5);
    arrow.closeSubpath();
    p.fillPath(arrow, colour);
}

// The icon: a blue rounded tile with a white "Q" and an orange upward arrow.
QImage DrawIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0.5, 0.5, size - 1.0, size - 1.0);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, kLightBlue);
    fill.setColorAt(1, kBlue);
    p.setPen(QPen(kBlue.darker(140), size >= 32 ? 1.5 : 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(tile, size * 0.18, size * 0.18);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(static_cast<int>(size * 0.78));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, -size * 0.04, size * 0.8, size), Qt::AlignCenter, QStringLiteral("Q"));
    DrawArrow(p, QRectF(size * 0.60, size * 0.40, size * 0.34, size * 0.52), kOrange);
    return image;
}

// The product picture: the interface on the left, its cable, and a firmware chip
// with an arrow on the right, on a light background.
QImage DrawProduct(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(0xf4, 0xf8, 0xfc));
    sky.setColorAt(1, QColor(0xd8, 0xe4, 0xf0));
    p.fillRect(image.rect(), sky);

    const double u = std::min(width / 164.0, height / 84.0);  // scale of the compact size
    const double cx = width / 2.0, cy = height / 2.0;

    // The interface: a dark case with a label, two LEDs and a serial socket.
    const QRectF box(cx - 74 * u, cy - 24 * u, 78 * u, 44 * u);
    p.setPen(QPen(kCaseEdge, 1.2 * u));
    QLinearGradient caseFill(box.topLeft(), box.bottomLeft());
    caseFill.setColorAt(0, kCase.lighter(135));
    caseFill.setColorAt(1, kCase);
    p.setBrush(caseFill);
    p.drawRoundedRect(box, 6 * u, 6 * u);
    QFont label(QStringLiteral("DejaVu Sans"));
    label.setBold(true);
    label.setPixelSize(std::max(8, static_cast<int>(11 * u)));
    p.setFont(label);
    p.setPen(Qt::white);
    p.drawText(QRectF(box.left() + 6 * u, box.top() + 5 * u, box.width() - 12 * u, 14 * u),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("QUILLON"));
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(box.left() + 10 * u, box.bottom() - 9 * u), 3 * u, 3 * u);
    p.setBrush(kOrange);
    p.drawEllipse(QPointF(box.left() + 20 * u, box.bottom() - 9 * u), 3 * u, 3 * u);
    // A 9-pin socket on the right side of the case.
    QPainterPath socket;
    const double sx = box.right() - 2 * u, sy = cy - 2 * u;
    socket.moveTo(sx, sy - 9 * u);
    socket.lineTo(sx + 8 * u, sy - 7 * u);
    socket.lineTo(sx + 8 * u, sy + 7 * u);
    socket.lineTo(sx, sy + 9 * u);
    socket.closeSubpath();
    p.fillPath(socket, QColor(0xb0, 0xb6, 0xbe));

    // The cable, a gentle curve to the chip.
    const QRectF chip(cx + 30 * u, cy - 18 * u, 34 * u, 34 * u);
    QPainterPath cable;
    cable.moveTo(sx + 8 * u, sy);
    cable.cubicTo(sx + 22 * u, sy + 22 * u, chip.left() - 16 * u, chip.center().y() - 20 * u,
                  chip.left(), chip.center().y());
    p.setPen(QPen(QColor(0x55, 0x5b, 0x63), 3 * u, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(cable);

    // The chip with its pins and the upgrade arrow above it.
    p.setPen(QPen(QColor(0x88, 0x8e, 0x96), 1.6 * u));
    for (int i = 0; i < 4; ++i) {
        const double offset = chip.left() + (6 + i * 7.3) * u;
        p.drawLine(QPointF(offset, chip.top() - 4 * u), QPointF(offset, chip.top()));
        p.drawLine(QPointF(offset, chip.bottom()), QPointF(offset, chip.bottom() + 4 * u));
    }
    p.setPen(QPen(QColor(0x10, 0x12, 0x14), 1 * u));
    p.setBrush(QColor(0x26, 0x2a, 0x30));
    p.drawRoundedRect(chip, 3 * u, 3 * u);
    DrawArrow(p, QRectF(chip.left() + 9 * u, chip.top() + 6 * u, 16 * u, 22 * u), kOrange);
    return image;
}

bool Save(const QImage& image, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    if (image.save(path, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// A 24-bit bitmap file, as a resource script's BITMAP statement takes it.
bool SaveBitmap(const QImage& image, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    if (image.convertToFormat(QImage::Format_RGB888).save(path, "BMP")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// One icon image as an icon file holds it: a 32-bit bottom-up bitmap with alpha,
// of twice the height (the colour rows and then the 1-bit mask rows).
QByteArray IconImageData(const QImage& icon) {
    const QImage argb = icon.convertToFormat(QImage::Format_ARGB32);
    const int w = argb.width(), h = argb.height();
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint32(40) << qint32(w) << qint32(h * 2) << quint16(1) << quint16(32) << quint32(0)
        << quint32(w * h * 4 + maskStride * h) << qint32(0) << qint32(0) << quint32(0) << quint32(0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const QRgb px = argb.pixel(x, y);
            out << quint8(qBlue(px)) << quint8(qGreen(px)) << quint8(qRed(px)) << quint8(qAlpha(px));
        }
    }
    // The mask: transparent where the picture has no colour.
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < w; ++x) {
            if (qAlpha(argb.pixel(x, y)) < 128) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        }
        out.writeRawData(row.constData(), row.size());
    }
    return data;
}

// An icon file with the images given, smallest first.
bool SaveIcon(const QList<QImage>& images, const QDir& folder, const QString& name) {
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(images.size());
    QList<QByteArray> bodies;
    quint32 offset = 6 + 16 * images.size();
    for (const QImage& image : images) {
        bodies.append(IconImageData(image));
        out << quint8(image.width()) << quint8(image.height()) << quint8(0) << quint8(0) << quint16(1)
            << quint16(32) << quint32(bodies.last().size()) << offset;
        offset += bodies.last().size();
    }
    for (const QByteArray& body : bodies) out.writeRawData(body.constData(), body.size());
    QFile f(folder.filePath(name));
    if (f.open(QIODevice::WriteOnly) && f.write(file) == file.size()) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <res folder>\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    bool ok = true;
    for (int size : {16, 32, 48}) ok &= Save(DrawIcon(size), folder, QStringLiteral("quillon_icon_%1.png").arg(size));
    ok &= Save(DrawProduct(164, 84), folder, QStringLiteral("product_compact.png"));
    ok &= Save(DrawProduct(429, 171), folder, QStringLiteral("product_large.png"));
    ok &= Save(DrawProduct(402, 232), folder, QStringLiteral("product_ansi.png"));
    const QDir win32(folder.filePath(QStringLiteral("win32")));
    if (!win32.exists() && !folder.mkpath(QStringLiteral("win32"))) ok = false;
    ok &= SaveBitmap(DrawProduct(164, 84), win32, QStringLiteral("product_compact.bmp"));
    ok &= SaveBitmap(DrawProduct(429, 171), win32, QStringLiteral("product_large.bmp"));
    ok &= SaveBitmap(DrawProduct(402, 232), win32, QStringLiteral("product_ansi.bmp"));
    ok &= SaveIcon({DrawIcon(16), DrawIcon(32), DrawIcon(48)}, win32, QStringLiteral("quillon.ico"));
    return ok ? 0 : 1;
}
