// The pieces the account reply is written with, on the service's own code: amounts appended in place read
// exactly as money::Format writes them, at the edges of the 64-bit range too; and the random codes (referral
// codes, deposit addresses, claim owners) take every symbol of their alphabet equally often.
#include "ServiceCommon.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <map>

class ServiceReplyTest : public QObject {
    Q_OBJECT

private slots:
    void appendedAmountsReadAsFormatted_data()
    {
        QTest::addColumn<qint64>("units");
        const qint64 most = std::numeric_limits<qint64>::max(), least = std::numeric_limits<qint64>::min();
        const std::pair<const char*, qint64> rows[] = {
            {"zero", 0},
            {"one unit", 1},
            {"just under a coin", money::Unit - 1},
            {"a coin", money::Unit},
            {"a coin and a unit", money::Unit + 1},
            {"leading zeros in the decimals", 12 * money::Unit + 3400},
            {"ten digits of coins", 9'999'999'999 * money::Unit + 99'999'999},
            {"largest", most},
            {"minus one unit", -1},
            {"minus a coin and a half", -(money::Unit + money::Unit / 2)},
            {"smallest", least},
            {"smallest plus one", least + 1},
        };
        for (const auto& [name, units] : rows) QTest::newRow(name) << units;
    }
    void appendedAmountsReadAsFormatted()
    {
        QFETCH(qint64, units);
        std::string out = "prefix:";
        service_detail::AppendAmount(out, units);
        QCOMPARE(QString::fromStdString(out), QString::fromStdString("prefix:" + money::Format(units)));
    }

    void randomCodesUseTheWholeAlphabetEvenly_data()
    {
        QTest::addColumn<QString>("alphabet");
        QTest::addColumn<int>("length");
        // The referral codes' 31 symbols do not divide 256: a byte taken modulo 31 would favour the first 8.
        QTest::newRow("referral code") << "ABCDEFGHJKLMNPQRSUVWXYZ23456789" << 8;
        QTest::newRow("hex, longer than one batch of bytes") << "0123456789abcdef" << 200;
        QTest::newRow("three symbols") << "xyz" << 5;
    }
    void randomCodesUseTheWholeAlphabetEvenly()
    {
        QFETCH(QString, alphabet);
        QFETCH(int, length);
        const std::string letters = alphabet.toStdString();
        std::map<char, long> seen;
        long drawn = 0;
        while (drawn < 400'000) {
            const std::string code =
                service_detail::RandomCode(static_cast<size_t>(length), letters.c_str(), static_cast<uint32_t>(letters.size()));
            QCOMPARE(code.size(), static_cast<size_t>(length));
            for (const char c : code) ++seen[c];
            drawn += length;
        }
        QCOMPARE(seen.size(), letters.size()); // nothing outside the alphabet, nothing of it missing
        const double expected = static_cast<double>(drawn) / static_cast<double>(letters.size());
        for (const auto& [c, n] : seen) {
            QVERIFY2(letters.find(c) != std::string::npos, std::string(1, c).c_str());
            // Past chance (almost 7 standard deviations for the referral codes), and under the 9 % surplus
            // of the first 8 symbols that taking a byte modulo 31 would give.
            QVERIFY2(std::abs(n - expected) < 0.06 * expected,
                     qPrintable(QString("'%1' %2 times, %3 expected").arg(c).arg(n).arg(expected)));
        }
    }
};

QTEST_GUILESS_MAIN(ServiceReplyTest)
#include "tst_service_reply.moc"
