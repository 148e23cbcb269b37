#include "FrameAnimation.h"

#include "pictures/Pictures.h"

#include <QLabel>

namespace {
// Each frame is made the first time it is needed from the pixels drawn at
// build time (pictures::LoadingFrame), so showing the animation draws nothing.
const QPixmap& DrawnFrame(int f)
{
    static QPixmap frames[FrameAnimation::FrameCount];
    QPixmap& pm = frames[f];
    if (pm.isNull()) pm = pictures::LoadingFrame(f, FrameAnimation::FrameCount);
    return pm;
}
} // namespace

FrameAnimation::FrameAnimation(QLabel* target, QObject* parent) : QObject(parent), m_target(target)
{
    m_timer.setInterval(CycleMs / FrameCount);
    connect(&m_timer, &QTimer::timeout, this, &FrameAnimation::Step);
}

void FrameAnimation::SetEnabled(bool enabled)
{
    if (enabled == m_timer.isActive()) return;
    if (enabled) {
        m_timer.start();
        if (m_target) m_target->setPixmap(DrawnFrame(m_frame));
    } else {
        m_timer.stop();
    }
}

void FrameAnimation::Step()
{
    m_frame = (m_frame + 1) % FrameCount;
    if (m_target) m_target->setPixmap(DrawnFrame(m_frame));
    emit Process();
}
