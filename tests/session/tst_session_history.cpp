// The history page reader, the table model's paging and the CSV file.
#include "History.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

QJsonObject ItemJson(qint64 id, const QString& kind = "deposit", const QString& coin = "btc",
                     const QString& amount = "1.50000000", const QString& fee = "0.00000000",
                     const QString& status = "done", const QString& detail = "")
{
    // Builds one item as the service would send it; the defaults make a valid deposit of 1.5 btc
    // with a fixed time. Amounts and fees go in as text with eight decimals, and the id as a JSON
    // number.
    return {{"id", id},         {"time", "2026-12-11 07:01:15"}, {"kind", kind},     {"coin", coin},
            {"amount", amount}, {"fee", fee},                    {"status", status}, {"detail", detail}};
}

QString PageJson(const QJsonArray& items, const QJsonValue& next = QJsonValue::Null)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"items", items}, {"next", next}}).toJson());
}

// Takes the valid item with id 7 and changes one member: an undefined value removes the member,
// any other value replaces it. Each refusal row can then differ from an accepted item in exactly
// one place.
QString WithItem(const QString& member, const QJsonValue& value)
{
    QJsonObject o = ItemJson(7);
    if (value.isUndefined())
        o.remove(member);
    else
        o.insert(member, value);
    return PageJson({o});
}

// Builds an Item directly, without the parser, for the CSV tests. The fee of 70,000,000 is written
// as 0.70000000, because amounts are integers counted in units of 1e-8.
history::Item MakeItem(qint64 id, const QString& coin, qint64 amount, const QString& detail = {})
{
    history::Item it;
    it.id = id;
    it.time = "2026-12-10 23:59:59";
    it.kind = "withdraw";
    it.coin = coin;
    it.amount = amount;
    it.fee = 70000000;
    it.status = "sent";
    it.detail = detail;
    return it;
}

} // namespace

class HistoryTest : public QObject {
    Q_OBJECT
private slots:
    void pageReadExactly()
    {
        // The second argument is the coin every item must carry. "-10.00000000" becomes
        // -1,000,000,000, "0.00000001" becomes 1, and the largest accepted magnitude, ten integer
        // digits and eight decimals, becomes -999,999,999,999,999,999, which still fits in qint64.
        const history::Page page = history::ParsePage(
            PageJson({ItemJson(12, "withdraw", "usdt", "-10.00000000", "0.70000000", "pending", "erc20 0xab"),
                      ItemJson(9, "earning", "usdt", "0.00000001"), ItemJson(3, "swap_out", "usdt", "-9999999999.99999999")},
                     3),
            "usdt");
        QCOMPARE(page.items.size(), 3);
        QCOMPARE(page.items[0].id, qint64(12));
        QCOMPARE(page.items[0].amount, qint64(-1'000'000'000));
        QCOMPARE(page.items[0].fee, qint64(70'000'000));
        QCOMPARE(page.items[0].status, QStringLiteral("pending"));
        QCOMPARE(page.items[0].detail, QStringLiteral("erc20 0xab"));
        QCOMPARE(page.items[1].amount, qint64(1));
        QCOMPARE(page.items[2].amount, -qint64(999'999'999'999'999'999));
        // A "next" equal to the lowest id on the page (3) is accepted; the row "next above page"
        // shows that 9 after ids 10 and 8 is refused.
        QCOMPARE(page.next, std::optional<qint64>(3));
        // Called with the page text only, which lets the coin and the "before" bound fall back to
        // their defaults.
        QVERIFY(!history::ParsePage(PageJson({ItemJson(1)})).next.has_value());
        // An empty item list with a null "next" is a valid last page, not an error.
        QVERIFY(history::ParsePage(PageJson({})).items.isEmpty());
    }

    void hostileRepliesRefusedWhole_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("coin");
        // The upper bound the page was asked for; 0 sets no bound, and only the row "not below
        // before" sets one.
        QTest::addColumn<qint64>("before");
        QTest::addColumn<QString>("reason"); // part of the message shown

        QJsonArray many;
        // One item more than the limit, with falling ids so that only the count is wrong. The
        // expected text "201 items" means this row relies on MaxPageItems being 200.
        for (int i = 0; i < history::MaxPageItems + 1; ++i) many.append(ItemJson(100000 - i));
        QTest::newRow("huge page") << PageJson(many) << "" << qint64(0) << "201 items";
        // A body that is not JSON becomes the error message itself, so a service's own refusal
        // text or error page reaches the user.
        QTest::newRow("not json") << "<html><b>502</b></html>" << "" << qint64(0) << "<html><b>502</b></html>";
        QTest::newRow("refusal text") << "Unknown coin" << "" << qint64(0) << "Unknown coin";
        QTest::newRow("json array") << "[1,2]" << "" << qint64(0) << "not a page";
        // The first 40 characters of a valid page, cut off mid-object, must fail as "not a page"
        // rather than parse partly.
        QTest::newRow("truncated") << PageJson({ItemJson(3)}).left(40) << "" << qint64(0) << "not a page";
        QTest::newRow("items a text") << R"({"items":"[]","next":null})" << "" << qint64(0) << "no item list";
        QTest::newRow("no next") << R"({"items":[]})" << "" << qint64(0) << "more follows";
        QTest::newRow("item a number") << R"({"items":[5],"next":null})" << "" << qint64(0) << "not an object";
        // An id must be a JSON number that is whole, above zero and within range; text, 7.5, 0 and
        // 1e300 are each refused.
        QTest::newRow("id text") << WithItem("id", "7") << "" << qint64(0) << "not a number";
        QTest::newRow("id fraction") << WithItem("id", 7.5) << "" << qint64(0) << "not an id";
        QTest::newRow("id zero") << WithItem("id", 0) << "" << qint64(0) << "not an id";
        QTest::newRow("id huge") << WithItem("id", 1e300) << "" << qint64(0) << "not an id";
        // These rows pin down the amount format: a JSON string, a point, exactly eight decimals,
        // an optional leading minus and at most ten integer digits. Commas, exponents, NaN and a
        // plus sign (on the fee) are refused, and so is a missing fee.
        QTest::newRow("amount number") << WithItem("amount", 1.5) << "" << qint64(0) << "\"amount\"";
        QTest::newRow("amount comma") << WithItem("amount", "1,50000000") << "" << qint64(0) << "\"amount\"";
        QTest::newRow("amount 2 decimals") << WithItem("amount", "1.50") << "" << qint64(0) << "\"amount\"";
        QTest::newRow("amount exponent") << WithItem("amount", "1e8") << "" << qint64(0) << "\"amount\"";
        QTest::newRow("amount 11 digits") << WithItem("amount", "12345678901.00000000") << "" << qint64(0)
                                          << "\"amount\"";
        QTest::newRow("amount NaN") << WithItem("amount", "NaN") << "" << qint64(0) << "\"amount\"";
        QTest::newRow("fee plus sign") << WithItem("fee", "+0.10000000") << "" << qint64(0) << "\"fee\"";
        QTest::newRow("no fee") << WithItem("fee", QJsonValue::Undefined) << "" << qint64(0) << "\"fee\"";
        // Kind and status must come from a known set, so markup is refused rather than shown.
        QTest::newRow("markup kind") << WithItem("kind", "<b>deposit</b>") << "" << qint64(0) << "unknown kind";
        QTest::newRow("markup status") << WithItem("status", "<i>done</i>") << "" << qint64(0) << "unknown status";
        // Coins must be lower-case. The "btc" in the row "other coin" is the requested coin; with
        // an empty request coin, any valid coin is accepted.
        QTest::newRow("coin markup") << WithItem("coin", "<a href=x>btc</a>") << "" << qint64(0) << "valid coin";
        QTest::newRow("coin upper") << WithItem("coin", "BTC") << "" << qint64(0) << "valid coin";
        QTest::newRow("other coin") << WithItem("coin", "eth") << "btc" << qint64(0) << "another coin";
        // The time must be a real calendar date and clock time, so month 13 or 25:61 fails as well
        // as words.
        QTest::newRow("time words") << WithItem("time", "yesterday") << "" << qint64(0) << "valid time";
        QTest::newRow("time impossible") << WithItem("time", "2026-13-45 25:61:00") << "" << qint64(0)
                                         << "valid time";
        QTest::newRow("detail object") << WithItem("detail", QJsonObject{{"x", 1}}) << "" << qint64(0)
                                       << "not a text";
        QTest::newRow("detail overlong") << WithItem("detail", QString(history::MaxDetailChars + 1, 'x')) << ""
                                         << qint64(0) << "overlong";
        // Ids must fall strictly within a page and stay below the "before" bound; a repeated id
        // counts as out of order.
        QTest::newRow("ids rising") << PageJson({ItemJson(3), ItemJson(4)}) << "" << qint64(0) << "out of order";
        QTest::newRow("id repeated") << PageJson({ItemJson(4), ItemJson(4)}) << "" << qint64(0) << "out of order";
        QTest::newRow("not below before") << PageJson({ItemJson(10)}) << "" << qint64(10) << "out of order";
        QTest::newRow("next above page") << PageJson({ItemJson(10), ItemJson(8)}, 9) << "" << qint64(0)
                                         << "not below";
        // A "next" on an empty page has no lowest id to lie at or below, so it is refused.
        QTest::newRow("next on empty page") << PageJson({}, 5) << "" << qint64(0) << "not below";
        QTest::newRow("next text") << PageJson({ItemJson(10)}, "9") << "" << qint64(0) << "not a number";
        // The service's refusal text is the reason, also past a NUL at its start.
        QTest::newRow("refusal after a NUL") << (QString(QChar(0)) + "Too many requests") << "" << qint64(0)
                                             << "Too many requests";
    }
    // Every row must throw ReplyError; if ParsePage returns normally, QFAIL fails the row.
    void hostileRepliesRefusedWhole()
    {
        QFETCH(QString, body);
        QFETCH(QString, coin);
        QFETCH(qint64, before);
        QFETCH(QString, reason);
        try {
            history::ParsePage(body, coin, before);
            QFAIL("the reply was taken");
        } catch (const history::ReplyError& e) {
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        }
    }

    // A refused page leaves the rows shown; pages add below, a page read again adds nothing.
    void modelPagesAndKeepsRows()
    {
        HistoryModel model;
        // After Reset the model expects a first page: HasMore is true and NextBefore is 0, which
        // asks for no upper bound.
        model.Reset("btc");
        QVERIFY(model.HasMore());
        QCOMPARE(model.NextBefore(), qint64(0));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

        model.Append(history::ParsePage(PageJson({ItemJson(9), ItemJson(8, "withdraw", "btc", "-0.50000000",
                                                                         "0.00100000", "failed", "<b>bad</b>")},
                                                 8),
                                        "btc"));
        QCOMPARE(model.rowCount(), 2);
        // The page's "next" of 8 becomes the bound for the following request.
        QCOMPARE(model.NextBefore(), qint64(8));
        // Displayed amounts use a comma as the decimal separator, while the CSV keeps a point
        // (csvAmountsWithPoint).
        QCOMPARE(model.data(model.index(1, HistoryModel::Amount)).toString(), QStringLiteral("-0,50000000"));
        QCOMPARE(model.data(model.index(1, HistoryModel::Fee)).toString(), QStringLiteral("0,00100000"));
        QCOMPARE(model.data(model.index(1, HistoryModel::Kind)).toString(), QStringLiteral("Withdrawal"));
        QCOMPARE(model.data(model.index(1, HistoryModel::Status)).toString(), QStringLiteral("Failed"));
        QCOMPARE(model.data(model.index(1, HistoryModel::Coin)).toString(), QStringLiteral("BTC"));
        QCOMPARE(model.data(model.index(1, HistoryModel::Detail)).toString(), QStringLiteral("<b>bad</b>"));
        QCOMPARE(model.data(model.index(0, HistoryModel::Date)).toString(), QStringLiteral("2026-12-11 07:01:15"));

        // The same page again (a repeated answer) and a page overlapping it.
        model.Append(history::ParsePage(PageJson({ItemJson(9), ItemJson(8)}, 8), "btc"));
        // Rows whose ids are already present are dropped, so a repeated page adds nothing and
        // emits no rowsInserted.
        QCOMPARE(model.rowCount(), 2);
        // Of the ids 8 and 5, only 5 is new; the null "next" ends paging.
        model.Append(history::ParsePage(PageJson({ItemJson(8), ItemJson(5)}), "btc"));
        QCOMPARE(model.rowCount(), 3);
        QVERIFY(!model.HasMore());
        // Two insert signals: one for the first page and one for the row with id 5.
        QCOMPARE(inserted.size(), 2);

        // A refused page: nothing is appended, the rows stay.
        try {
            // The amount "1" has no decimals, so ParsePage throws before Append runs.
            model.Append(history::ParsePage(PageJson({ItemJson(4, "deposit", "btc", "1")}), "btc"));
        } catch (const history::ReplyError&) {
        }
        QCOMPARE(model.rowCount(), 3);

        // Reset with an empty coin still clears the rows and restores HasMore.
        model.Reset("");
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(model.HasMore());
    }

    // Fields containing a comma, a quote, CR or LF are put in double quotes, with inner quotes
    // doubled. A leading =, +, @ or - gets an apostrophe; when both apply, the apostrophe goes
    // inside the quotes ("formula").
    void csvQuoting_data()
    {
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain") << "erc20 0xab" << QByteArray("erc20 0xab");
        QTest::newRow("empty") << "" << QByteArray("");
        QTest::newRow("comma") << "a,b" << QByteArray("\"a,b\"");
        QTest::newRow("quote") << "say \"hi\"" << QByteArray("\"say \"\"hi\"\"\"");
        QTest::newRow("newline") << "line1\nline2" << QByteArray("\"line1\nline2\"");
        QTest::newRow("crlf") << "a\r\nb" << QByteArray("\"a\r\nb\"");
        QTest::newRow("utf8") << QString::fromUtf8("Überweisung €") << QString::fromUtf8("Überweisung €").toUtf8();
        QTest::newRow("formula") << "=HYPERLINK(\"x\")" << QByteArray("\"'=HYPERLINK(\"\"x\"\")\"");
        QTest::newRow("plus") << "+1" << QByteArray("'+1");
        QTest::newRow("at") << "@SUM(A1)" << QByteArray("'@SUM(A1)");
        QTest::newRow("minus") << "-2" << QByteArray("'-2");
    }
    void csvQuoting()
    {
        QFETCH(QString, detail);
        QFETCH(QByteArray, field);
        // -1,000,000,000 is written as -10.00000000. The coin is upper-cased, but the kind stays
        // "withdraw" rather than its display word, and the header and each row end in CRLF.
        const QByteArray csv = history::Csv({MakeItem(42, "usdt", -1'000'000'000, detail)});
        QCOMPARE(csv, QByteArray("id,date,kind,coin,amount,fee,status,detail\r\n"
                                 "42,2026-12-10 23:59:59,withdraw,USDT,-10.00000000,0.70000000,sent,") +
                          field + "\r\n");
    }

    void csvAmountsWithPoint()
    {
        const QByteArray csv = history::Csv({MakeItem(2, "btc", 1), MakeItem(1, "btc", -999'999'999'999'999'999)});
        // Splitting at LF leaves the CR at the end of each line, hence the trailing "\r" in the
        // expected lines.
        const QList<QByteArray> lines = csv.split('\n');
        QCOMPARE(lines.size(), 4); // header, two rows, the empty rest after the last CRLF
        QCOMPARE(lines[1], QByteArray("2,2026-12-10 23:59:59,withdraw,BTC,0.00000001,0.70000000,sent,\r"));
        QCOMPARE(lines[2], QByteArray("1,2026-12-10 23:59:59,withdraw,BTC,-9999999999.99999999,0.70000000,sent,\r"));
    }

    // Written whole or not at all: an existing file is replaced, a file that
    // cannot be written leaves what was there.
    void saveCsv()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("history.csv");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old content is longer than the new CSV, so comparing the whole file also shows that
        // no tail of it was left behind.
        old.write("old contents that are longer than the new file will be, by far, really");
        old.close();
        QString error;
        QVERIFY(history::SaveCsv(path, {MakeItem(1, "btc", 5)}, &error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), history::Csv({MakeItem(1, "btc", 5)}));
        f.close();

        // The parent directory does not exist, so saving fails, fills the error and creates no
        // file.
        QVERIFY(!history::SaveCsv(dir.filePath("missing/history.csv"), {MakeItem(1, "btc", 5)}, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath("missing/history.csv")));
    }

    void requestFields()
    {
        // Without coin, before and limit, none of those fields is sent.
        const FormFields all = history::Request("u", "p", "t");
        QCOMPARE(all, (FormFields{{"a", "history"}, {"s", "u"}, {"pass", "p"}, {"session", "t"}}));
        // The numeric before and limit are sent as decimal text.
        const FormFields page = history::Request("u", "p", "t", "doge", 812, 200);
        QCOMPARE(page, (FormFields{{"a", "history"}, {"s", "u"}, {"pass", "p"}, {"coin", "doge"}, {"before", "812"},
                                   {"limit", "200"}, {"session", "t"}}));
    }
};

QTEST_GUILESS_MAIN(HistoryTest)
#include "tst_session_history.moc"
