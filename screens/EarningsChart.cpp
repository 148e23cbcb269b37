/*
 * Draws bars of credited earnings per day through a chart backend that is loaded from a plugin on
 * the first Draw, not when the widget is built. PluginPath picks the library file and Load makes
 * the backend's view and adds it to the empty layout the constructor prepared. If loading fails, a
 * word-wrapped label with the loader's error takes the view's place. Draw turns each day's unit
 * count into a bar height and a "MM-dd" label before it asks for the backend, so every call
 * rebuilds its data even when no chart can be shown.
 */
#include "EarningsChart.h"

#include "ChartBackend.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPluginLoader>
#include <QVBoxLayout>

#ifndef AMBERVALE_CHARTS_PLUGIN_BUILD_PATH
// Empty unless the build defines it, so a failed search in PluginPath returns an empty path and
// Load shows the loader's error.
#define AMBERVALE_CHARTS_PLUGIN_BUILD_PATH ""
#endif
#ifndef AMBERVALE_CHARTS_PLUGIN_INSTALL_DIR
#define AMBERVALE_CHARTS_PLUGIN_INSTALL_DIR ""
#endif

EarningsChart::EarningsChart(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chart_earnings"));
    setAccessibleName(QStringLiteral("Earnings per day"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// Tries three places in order: the program's own folder, the install folder taken relative to the
// program's folder, and the build path. The first two count only if the file exists.
QString EarningsChart::PluginPath()
{
    const QString file = QStringLiteral("libambervale_charts.so");
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString beside = programDir + QLatin1Char('/') + file;
    if (QFileInfo::exists(beside)) return beside;
    const QString installDir = QStringLiteral(AMBERVALE_CHARTS_PLUGIN_INSTALL_DIR);
    if (!installDir.isEmpty()) {
        // cleanPath folds a relative install folder, so "/opt/a/bin" with "../lib" gives
        // "/opt/a/lib/libambervale_charts.so".
        const QString installed = QDir::cleanPath(programDir + QLatin1Char('/') + installDir + QLatin1Char('/') + file);
        if (QFileInfo::exists(installed)) return installed;
    }
    return QStringLiteral(AMBERVALE_CHARTS_PLUGIN_BUILD_PATH);
}

bool EarningsChart::Load()
{
    // Once a backend is held, later draws reuse it. After a failure m_backend is null again, so
    // the next Draw tries the plugin once more.
    if (m_backend) return true;
    QPluginLoader loader(PluginPath());
    m_backend = qobject_cast<ChartBackend*>(loader.instance());
    if (!m_backend) {
        // The label is made on the first failure only; a later failure just replaces its text.
        if (!m_missing) {
            m_missing = new QLabel(this);
            m_missing->setObjectName(QStringLiteral("lab_chart_missing"));
            m_missing->setTextFormat(Qt::PlainText);
            m_missing->setWordWrap(true);
            layout()->addWidget(m_missing);
        }
        m_missing->setText(QStringLiteral("The chart could not be loaded: ") + loader.errorString());
        return false;
    }
    m_view = m_backend->CreateView(this);
    m_view->setObjectName(QStringLiteral("chart_view_earnings"));
    m_view->setAccessibleName(accessibleName());
    // The view hands its focus to its drawing area: that is what Tab lands on and what is read.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(m_view)) area->viewport()->setAccessibleName(accessibleName());
    layout()->addWidget(m_view);
    return true;
}

void EarningsChart::Draw(const QString& coin, const QList<QPair<QDate, qint64>>& perDay)
{
    // Two days of 250000000 and 50000000 units become heights 2.5 and 0.5.
    m_heights.clear();
    QStringList labels;
    for (const auto& [day, units] : perDay) {
        // Only the bars' heights are doubles; every figure shown as text stays in units.
        m_heights.append(double(units) / 1e8);
        labels << day.toString(QStringLiteral("MM-dd"));
    }
    // Load runs after the data is built, so a chart that cannot load still gets heights and
    // labels.
    if (!Load()) return;
    // "," and no group separator on the value axis, as every number of the client.
    QLocale figures(QLocale::German);
    figures.setNumberOptions(QLocale::OmitGroupSeparator);
    m_backend->DrawBars(m_view, QStringLiteral("Credited earnings per day, %1").arg(coin), labels, m_heights, figures, 8);
}
