// The chart plugin: bar charts drawn with Qt Charts.
#include "ChartBackend.h"

#include <QCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QObject>
#include <QValueAxis>
#include <algorithm>

class ChartPlugin : public QObject, public ChartBackend {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ChartBackend_iid)
    Q_INTERFACES(ChartBackend)
public:
    QWidget* CreateView(QWidget* parent) override
    {
        auto* chart = new QChart;
        chart->setObjectName(QStringLiteral("chart"));
        chart->legend()->hide();
        // The screens' dark look rather than the library's white card.
        chart->setTheme(QChart::ChartThemeDark);
        chart->setBackgroundBrush(QColor(0x1B, 0x21, 0x30));
        chart->setTitleBrush(QColor(0xE8, 0xEA, 0xED));
        auto* view = new QChartView(chart, parent);
        view->setRenderHint(QPainter::Antialiasing);
        return view;
    }

    void DrawBars(QWidget* widget, const QString& title, const QStringList& labels, const QList<double>& values,
                  const QLocale& locale, int decimals) override
    {
        auto* view = qobject_cast<QChartView*>(widget);
        if (!view) return;
        QChart* chart = view->chart();
        chart->removeAllSeries();
        const auto axes = chart->axes();
        for (QAbstractAxis* axis : axes) {
            chart->removeAxis(axis);
            delete axis;
        }
        chart->setLocale(locale);
        chart->setLocalizeNumbers(true);
        auto* set = new QBarSet(title);
        set->setObjectName(QStringLiteral("bars"));
        set->setColor(QColor(0xF2, 0xA9, 0x00));
        set->setBorderColor(QColor(0xF2, 0xA9, 0x00));
        set->append(values);
        auto* series = new QBarSeries;
        series->setBarWidth(0.9);
        series->append(set);
        chart->addSeries(series);
        // A label on every few days, written across: thirty or ninety labels
        // side by side were cut to dots.
        auto* x = new QCategoryAxis;
        x->setObjectName(QStringLiteral("days"));
        x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        x->setRange(-0.5, labels.size() - 0.5);
        const int every = std::max<int>(1, int((labels.size() + 5) / 6));
        // Counted back from the last day, so today always has its label; the
        // axis takes its labels in rising order.
        QList<int> marked;
        for (int i = int(labels.size()) - 1; i >= 0; i -= every) marked.prepend(i);
        for (int i : marked) x->append(labels[i], i);
        x->setLabelsColor(QColor(0xE8, 0xEA, 0xED));
        x->setGridLineVisible(false);
        chart->addAxis(x, Qt::AlignBottom);
        series->attachAxis(x);
        double highest = 0;
        for (double v : values) highest = std::max(highest, v);
        auto* y = new QValueAxis;
        y->setRange(0, highest > 0 ? highest * 1.1 : 1.0);
        y->setLabelFormat(QStringLiteral("%.") + QString::number(decimals) + QStringLiteral("f"));
        y->setLabelsColor(QColor(0xE8, 0xEA, 0xED));
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(y);
        // The title is the client's own text (a coin code of its list), never the service's.
        chart->setTitle(title);
    }
};

#include "ChartPlugin.moc"
