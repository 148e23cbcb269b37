#pragma once
// A push button whose text ends in a symbol drawn as our own picture: text()
// (and so what assistive tools read) stays the whole text, but the button is
// measured and painted as the rest of the text followed by the picture. A
// colour emoji in the text would otherwise send the first paint through the
// font fallback search, the emoji font and its bitmap glyphs.
#include <QPainter>
#include <algorithm>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

class PictureTextButton : public QPushButton {
public:
    using QPushButton::QPushButton;

    // Draws shown (text() without its symbol) followed by picture.
    void DrawAs(const QString& shown, const QPixmap& picture)
    {
        m_shown = shown;
        m_picture = picture;
        m_drawn = true;
        m_sizeHint = QSize();
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        if (!m_drawn) return QPushButton::sizeHint();
        ensurePolished();
        // Kept until the font or style changes, as QPushButton keeps its own:
        // layouts ask many times and each answer would shape the text again.
        if (m_sizeHint.isValid()) return m_sizeHint;
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text = m_shown;
        const QSize content = ContentSize();
        m_sizeHint = style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
        return m_sizeHint;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) m_sizeHint = QSize();
        QPushButton::changeEvent(event);
    }

    void paintEvent(QPaintEvent* event) override
    {
        if (!m_drawn) {
            QPushButton::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear(); // the background and frame only: the text is drawn below
        painter.drawControl(QStyle::CE_PushButtonBevel, option);
        const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        const QSize content = ContentSize();
        QRect group(QPoint(0, 0), content);
        group.moveCenter(contents.center());
        const int textWidth = fontMetrics().horizontalAdvance(m_shown);
        const QRect textRect(group.left(), contents.top(), textWidth, contents.height());
        style()->drawItemText(&painter, textRect, Qt::AlignLeft | Qt::AlignVCenter, option.palette, isEnabled(),
                              m_shown, foregroundRole());
        const QSize pictureSize = m_picture.deviceIndependentSize().toSize();
        const QPoint at(textRect.right() + 1 + Gap, contents.center().y() - pictureSize.height() / 2 + 1);
        painter.drawPixmap(QRect(at, pictureSize), m_picture);
    }

private:
    static constexpr int Gap = 2;

    QSize ContentSize() const
    {
        const QSize pictureSize = m_picture.deviceIndependentSize().toSize();
        const int width = fontMetrics().horizontalAdvance(m_shown) + Gap + pictureSize.width();
        return QSize(width, std::max(fontMetrics().height(), pictureSize.height()));
    }

    QString m_shown;
    QPixmap m_picture;
    bool m_drawn = false;
    mutable QSize m_sizeHint;
};
