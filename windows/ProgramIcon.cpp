/*
 * Draws the program's icon from shapes in code, as pixmaps for a QIcon or as SVG text. drawIcon
 * holds the whole picture and calls an abstract canvas; PainterCanvas paints those calls on a
 * pixmap and SvgCanvas appends an element for each. ProgramIcon goes through it once per size,
 * ProgramIconSvg once in all. In both outputs later shapes cover earlier ones, so the order of the
 * calls in drawIcon matters.
 */
#include "windows/ProgramIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

#include <vector>

namespace {

// The icon on a 16-unit grid, drawn once through whichever canvas is given:
// the raster sizes and the SVG cannot drift apart.
class IconCanvas {
public:
    virtual ~IconCanvas() = default;
    // Positions and sizes are in grid units. Both canvases must keep to the same rule: the two
    // kinds of rectangle get the outline, polygons and dots only a fill.
    virtual void roundedRect(const QRectF& r, qreal radius, const QColor& fill) = 0;
    virtual void rect(const QRectF& r, const QColor& fill) = 0;
    virtual void polygon(const std::vector<QPointF>& points, const QColor& fill) = 0;
    virtual void dot(const QPointF& centre, qreal radius, const QColor& fill) = 0;
};

const QColor kOutline(30, 30, 30);
const QColor kBolt(255, 255, 0);
const QColor kFollowing(30, 100, 220);
const QColor kDotRim(255, 255, 255);
constexpr qreal kStroke = 1.0;

struct StateColour {
    IconState state;
    QColor body;
    bool bolt;
};

const StateColour kStateColours[] = {
    {IconState::Mains, QColor(0, 128, 0), true},
    {IconState::OnBattery, QColor(240, 150, 0), true},
    {IconState::LowBattery, QColor(210, 0, 0), true},
    {IconState::NotAnswering, QColor(140, 140, 140), false},
};

const StateColour& colourOf(IconState state)
{
    for (const StateColour& c : kStateColours)
        if (c.state == state) return c;
    // A state without a row in the table looks like Mains, so a new IconState needs its own row.
    return kStateColours[0];
}

void drawIcon(IconCanvas& canvas, IconState state, bool following)
{
    const StateColour& look = colourOf(state);
    // The body spans 2 to 13 across and the terminal goes on from there to 14.5. The stroke is
    // centred on the edge, so it adds half a unit on each side: the drawing runs from 1.5 to 15
    // and stays within the 16 units.
    canvas.roundedRect({2, 4, 11, 8}, 1, look.body);
    canvas.rect({13, 6.5, 1.5, 3}, kOutline);
    if (look.bolt)
        canvas.polygon({{8.5, 4.8}, {5, 8.5}, {7.5, 8.5}, {6.5, 11.2}, {10, 7.5}, {7.5, 7.5}}, kBolt);
    if (following) {
        // The larger white dot goes first and leaves a rim of 3.3 - 2.5 = 0.8 units around the
        // blue one. It reaches 12.5 + 3.3 = 15.8, just inside the grid.
        canvas.dot({12.5, 12.5}, 3.3, kDotRim);
        canvas.dot({12.5, 12.5}, 2.5, kFollowing);
    }
}

class PainterCanvas : public IconCanvas {
public:
    PainterCanvas(QPainter& painter, int size) : m_p(painter)
    {
        m_p.setRenderHint(QPainter::Antialiasing);
        // Maps the grid to pixels, strokes included: at size 48 the factor is 3, so an outline of
        // one unit is 3 pixels wide.
        m_p.scale(size / 16.0, size / 16.0);
    }
    void roundedRect(const QRectF& r, qreal radius, const QColor& fill) override
    {
        m_p.setPen(QPen(kOutline, kStroke));
        m_p.setBrush(fill);
        m_p.drawRoundedRect(r, radius, radius);
    }
    void rect(const QRectF& r, const QColor& fill) override
    {
        m_p.setPen(QPen(kOutline, kStroke));
        m_p.setBrush(fill);
        m_p.drawRect(r);
    }
    void polygon(const std::vector<QPointF>& points, const QColor& fill) override
    {
        m_p.setPen(Qt::NoPen);
        m_p.setBrush(fill);
        m_p.drawPolygon(QPolygonF(QList<QPointF>(points.begin(), points.end())));
    }
    void dot(const QPointF& centre, qreal radius, const QColor& fill) override
    {
        m_p.setPen(Qt::NoPen);
        m_p.setBrush(fill);
        m_p.drawEllipse(centre, radius, radius);
    }

private:
    QPainter& m_p;
};

class SvgCanvas : public IconCanvas {
public:
    void roundedRect(const QRectF& r, qreal radius, const QColor& fill) override
    {
        // %5 appears twice, so one radius fills both rx and ry. arg() writes numbers with a
        // decimal point in every locale, as SVG needs. name() gives #rrggbb, so a fill's
        // transparency would be lost.
        m_body +=
            QStringLiteral(
                "  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" ry=\"%5\" fill=\"%6\"%7/>\n")
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height())
                .arg(radius)
                .arg(fill.name(), outline());
    }
    void rect(const QRectF& r, const QColor& fill) override
    {
        m_body += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"%6/>\n")
                      .arg(r.x())
                      .arg(r.y())
                      .arg(r.width())
                      .arg(r.height())
                      .arg(fill.name(), outline());
    }
    void polygon(const std::vector<QPointF>& points, const QColor& fill) override
    {
        QStringList pairs;
        // SVG wants "x,y" pairs with spaces between them; the bolt starts "8.5,4.8 5,8.5".
        for (const QPointF& p : points) pairs << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
        m_body +=
            QStringLiteral("  <polygon points=\"%1\" fill=\"%2\"/>\n").arg(pairs.join(u' '), fill.name());
    }
    void dot(const QPointF& centre, qreal radius, const QColor& fill) override
    {
        m_body += QStringLiteral("  <circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"%4\"/>\n")
                      .arg(centre.x())
                      .arg(centre.y())
                      .arg(radius)
                      .arg(fill.name());
    }
    // Wraps the elements collected so far and leaves them in place, so it belongs after the
    // drawing. The UTF-8 conversion matches the encoding named in the XML line.
    QByteArray document() const
    {
        return QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<!-- KavrinUPS's icon: a battery with a lightning bolt on a 16-unit grid. -->\n"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" "
                   "viewBox=\"0 0 16 16\">\n%1</svg>\n")
            .arg(m_body)
            .toUtf8();
    }

private:
    static QString outline()
    {
        // Starts with a space because it is placed straight after the closing quote of fill; the
        // result is stroke="#1e1e1e" stroke-width="1".
        return QStringLiteral(" stroke=\"%1\" stroke-width=\"%2\"").arg(kOutline.name()).arg(kStroke);
    }

    QString m_body;
};

QPixmap drawnAt(int size, IconState state, bool following)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents, and the icon does not cover its corners.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    PainterCanvas canvas(painter, size);
    drawIcon(canvas, state, following);
    return pixmap;
}

} // namespace

QIcon ProgramIcon(IconState state, bool following)
{
    QIcon icon;
    // Each size is drawn from the shapes rather than scaled from another, so edges stay sharp; Qt
    // picks the fitting one.
    for (int size : {16, 32, 48}) icon.addPixmap(drawnAt(size, state, following));
    return icon;
}

QByteArray ProgramIconSvg()
{
    SvgCanvas canvas;
    // The SVG has one fixed look: the green body with the bolt, without the dot for following.
    drawIcon(canvas, IconState::Mains, false);
    return canvas.document();
}
