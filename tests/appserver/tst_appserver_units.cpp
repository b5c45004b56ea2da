// The pure pieces of kpr-appserver, and its methods called in-process on a throw-away
// SQLite database: client lists, money, the price in force, the fortnight, the request
// and packet parsers with their broken fixtures, the command line.

#include "appserver/database/session.h"
#include "appserver/jsontext.h"
#include "appserver/options.h"
#include "appserver/packet.h"
#include "appserver/rdmcfr/clientlist.h"
#include "appserver/rdmcfr/methodtable.h"
#include "appserver/rdmcfr/sequence.h"
#include "appserver/rdmcfr/totals.h"
#include "appserver/schema/migrate.h"
#include "appserver/server/request.h"
#include "appserver/sqlvalue.h"
#include "framework/core/amount.h"
#include "framework/core/dates.h"
#include "framework/db/databaseurl.h"

#include <QFile>
#include <QJsonDocument>
#include <QLocale>
#include <QJsonObject>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using namespace kpr;
using namespace kpr::appserver;
using namespace kpr::appserver::rdmcfr;

Q_DECLARE_METATYPE(kpr::appserver::rdmcfr::TMeansAll)

namespace {

double day(int y, int m, int d)
{
    return toDayNumber(QDate(y, m, d));
}

} // namespace

class TestAppServerUnits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void clientList_data();
    void clientList();
    void money_data();
    void money();
    void counts();
    void divideRounded_data();
    void divideRounded();
    void centsFromText_data();
    void centsFromText();
    void centsFromSql();
    void unitPrice();
    void fortnight_data();
    void fortnight();
    void brokenRequests_data();
    void brokenRequests();
    void goodRequest();
    void brokenPackets_data();
    void brokenPackets();
    void jsonText();
    void options();
    void badOptions_data();
    void badOptions();
    void configFile();
    void shutdownLeavesConnectionsToTheirThreads();

    void priceInForce();
    void everyPairOfTheBranchIsRead();
    void failedCallChangesNothing();
    void argumentChecks_data();
    void argumentChecks();
    void packetValuesRefused_data();
    void packetValuesRefused();
    void concurrentNumbersAreUnique();

private:
    CallOutcome call(const QString &method, const QJsonArray &args) { return callMethod(method, args); }
    int count(const QString &sql);

    QTemporaryDir m_dir;
    QString m_url;
};

void TestAppServerUnits::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_url = u"sqlite:"_s + m_dir.filePath(u"units.db"_s);
    auto db = openDatabase(m_url, u"setup"_s);
    QVERIFY2(db, qPrintable(db.error()));
    QSqlDatabase &d = db.value();
    const auto migrated = migrate(d);
    QVERIFY2(migrated, qPrintable(migrated.error()));
    QSqlQuery q(d);
    const QStringList fill{
        u"INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROCFILI) VALUES ('0001', 'Centro', '2024-03-01')"_s,
        u"INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROCFILI) VALUES ('0002', 'Sul', '2024-03-01')"_s,
        u"INSERT INTO CLIENTE (CDCLIENTE, IDTPIJURCLIE, NRINSJURCLIE, NMRAZSOCCLIE) VALUES ('0001', 'J', '1', 'Alfa')"_s,
        u"INSERT INTO GRUPSERV VALUES ('01', 'Refeições')"_s,
        u"INSERT INTO SERVFILI VALUES ('0001', '001', 'Almoço', '01')"_s,
        // In force from 5 March, then from 10 March.
        u"INSERT INTO PRECSERV VALUES ('0001', '0001', '001', '2024-03-05', 10.50)"_s,
        u"INSERT INTO PRECSERV VALUES ('0001', '0001', '001', '2024-03-10', 12.00)"_s,
        u"INSERT INTO EFETIVO VALUES ('0001', '0001', '001', '2024-03-04', 1)"_s,
        u"INSERT INTO EFETIVO VALUES ('0001', '0001', '001', '2024-03-05', 2)"_s,
        u"INSERT INTO EFETIVO VALUES ('0001', '0001', '001', '2024-03-09', 3)"_s,
        u"INSERT INTO EFETIVO VALUES ('0001', '0001', '001', '2024-03-10', NULL)"_s,
        u"INSERT INTO EFETIVO VALUES ('0001', '0001', '001', '2024-03-11', 5)"_s,
        u"INSERT INTO EFETIVO VALUES ('0001', '0001', '001', '2024-04-01', 6)"_s,
    };
    for (const QString &sql : fill)
        QVERIFY2(q.exec(sql), qPrintable(sql));
    d.close();
    d = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"setup"_s);
    Session::configure(*DatabaseUrl::parse(m_url));
}

void TestAppServerUnits::cleanupTestCase()
{
    releaseThisThreadSession();
}

int TestAppServerUnits::count(const QString &sql)
{
    auto db = openDatabase(m_url, u"count"_s);
    int n = -1;
    {
        QSqlQuery q(*db);
        if (q.exec(sql) && q.next())
            n = q.value(0).toInt();
    }
    db.value().close();
    db = makeError(QString());
    QSqlDatabase::removeDatabase(u"count"_s);
    return n;
}

void TestAppServerUnits::clientList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TMeansAll>("tMeansAll");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("empty means all") << u""_s << TMeansAll::No << true << QStringList();
    QTest::newRow("one client, as the picker writes it")
        << u"_0001_"_s << TMeansAll::No << false << QStringList{u"0001"_s};
    QTest::newRow("two clients: the double underscore between them is no empty key")
        << u"_0001__0002_"_s << TMeansAll::No << false << QStringList{u"0001"_s, u"0002"_s};
    QTest::newRow("bare code") << u"0001"_s << TMeansAll::No << false << QStringList{u"0001"_s};
    QTest::newRow("only underscores: no key at all, so all") << u"___"_s << TMeansAll::No << true << QStringList();
    QTest::newRow("T where it means all") << u"T"_s << TMeansAll::Yes << true << QStringList();
    QTest::newRow("T elsewhere is a client code") << u"T"_s << TMeansAll::No << false << QStringList{u"T"_s};
    QTest::newRow("_T_ is a code even where T means all") << u"_T_"_s << TMeansAll::Yes << false << QStringList{u"T"_s};
}

void TestAppServerUnits::clientList()
{
    QFETCH(QString, text);
    QFETCH(TMeansAll, tMeansAll);
    QFETCH(bool, all);
    QFETCH(QStringList, codes);
    const ClientList list = parseClientList(text, tMeansAll);
    QCOMPARE(list.all, all);
    QCOMPARE(list.codes, QSet<QString>(codes.begin(), codes.end()));
    for (const QString &c : codes)
        QVERIFY(list.contains(c));
    QCOMPARE(list.contains(u"9999"_s), all);
}

void TestAppServerUnits::money_data()
{
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero keeps two decimals") << qint64(0) << u"0,00"_s;
    QTest::newRow("five cents") << qint64(5) << u"0,05"_s;
    QTest::newRow("one decimal digit padded") << qint64(520) << u"5,20"_s;
    QTest::newRow("no separator below a thousand") << qint64(99999) << u"999,99"_s;
    QTest::newRow("thousands with a dot") << qint64(123456) << u"1.234,56"_s;
    QTest::newRow("millions") << qint64(1234567890) << u"12.345.678,90"_s;
    QTest::newRow("negative") << qint64(-1230) << u"-12,30"_s;
    QTest::newRow("negative thousands") << qint64(-100000) << u"-1.000,00"_s;
}

void TestAppServerUnits::money()
{
    QFETCH(qint64, cents);
    QFETCH(QString, text);
    QCOMPARE(formatAmountBR(FixedAmount::fromCents(cents)), text);
}

void TestAppServerUnits::counts()
{
    QCOMPARE(formatCountBR(0), u"0"_s);
    QCOMPARE(formatCountBR(999), u"999"_s);
    QCOMPARE(formatCountBR(1000), u"1.000"_s);
    QCOMPARE(formatCountBR(1234567), u"1.234.567"_s);
    QCOMPARE(formatCountBR(-7), u"-7"_s);
}

void TestAppServerUnits::divideRounded_data()
{
    QTest::addColumn<qint64>("numerator");
    QTest::addColumn<qint64>("denominator");
    QTest::addColumn<qint64>("quotient");
    QTest::newRow("exact") << qint64(4) << qint64(2) << qint64(2);
    QTest::newRow("half goes up") << qint64(5) << qint64(2) << qint64(3);
    QTest::newRow("negative half goes away from zero") << qint64(-5) << qint64(2) << qint64(-3);
    QTest::newRow("a third goes down") << qint64(1) << qint64(3) << qint64(0);
    QTest::newRow("two thirds go up") << qint64(2) << qint64(3) << qint64(1);
    // R$ 1.455,00 for 135 meals: 10,7777... a meal, shown 10,78.
    QTest::newRow("average price") << qint64(145500) << qint64(135) << qint64(1078);
}

void TestAppServerUnits::divideRounded()
{
    QFETCH(qint64, numerator);
    QFETCH(qint64, denominator);
    QFETCH(qint64, quotient);
    QCOMPARE(kpr::divideRounded(numerator, denominator), quotient);
}

void TestAppServerUnits::centsFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("cents"); // -1: not a number
    QTest::newRow("whole") << u"12"_s << qint64(1200);
    QTest::newRow("one decimal") << u"12.5"_s << qint64(1250);
    QTest::newRow("two decimals") << u"7.25"_s << qint64(725);
    QTest::newRow("negative cents") << u"-0.05"_s << qint64(-5);
    QTest::newRow("third decimal 5 rounds up") << u"1234.565"_s << qint64(123457);
    QTest::newRow("third decimal 4 rounds down") << u"1234.5649"_s << qint64(123456);
    QTest::newRow("no whole part") << u".5"_s << qint64(50);
    QTest::newRow("empty") << u""_s << qint64(-1);
    QTest::newRow("letters") << u"12a"_s << qint64(-1);
    QTest::newRow("comma is not our decimal point") << u"12,5"_s << qint64(-1);
}

void TestAppServerUnits::centsFromText()
{
    QFETCH(QString, text);
    QFETCH(qint64, cents);
    const auto got = appserver::centsFromText(text);
    if (cents < 0 && !text.startsWith(u'-')) {
        QVERIFY(!got);
        return;
    }
    QVERIFY(got);
    QCOMPARE(*got, cents);
}

void TestAppServerUnits::centsFromSql()
{
    // 4.35 is 434.99999... cents as a double: rounding, not truncation, gives 435.
    QCOMPARE(*appserver::centsFromSql(QVariant(4.35)), qint64(435));
    QCOMPARE(*appserver::centsFromSql(QVariant(10.5)), qint64(1050));
    QCOMPARE(*appserver::centsFromSql(QVariant(12)), qint64(1200));       // SQLite keeps 12.00 as 12
    QCOMPARE(*appserver::centsFromSql(QVariant(u"7.25"_s)), qint64(725)); // PostgreSQL NUMERIC as text
    QVERIFY(!appserver::centsFromSql(QVariant()));
}

void TestAppServerUnits::unitPrice()
{
    const auto c = [](qint64 cents) { return FixedAmount::fromCents(cents); };
    ServiceTotal one{u"001"_s, u"Almoço"_s, 10, c(10500), c(1050), c(1050)};
    QCOMPARE(rdmcfr::unitPrice(one).cents(), qint64(1050)); // one price: that price
    // 100 meals at 10,50 and 35 at 12,00: 1.050 + 420 = 1.470,00 / 135 = 10,888... → 10,89
    ServiceTotal changed{u"001"_s, u"Almoço"_s, 135, c(147000), c(1050), c(1200)};
    QCOMPARE(rdmcfr::unitPrice(changed).cents(), qint64(1089));
    // Changed, nothing served: the highest price rather than a division by zero.
    ServiceTotal noMeals{u"001"_s, u"Almoço"_s, 0, c(0), c(1050), c(1200)};
    QCOMPARE(rdmcfr::unitPrice(noMeals).cents(), qint64(1200));
    ServiceTotal unpriced{u"001"_s, u"Almoço"_s, 10, c(0), std::nullopt, std::nullopt};
    QCOMPARE(rdmcfr::unitPrice(unpriced).cents(), qint64(0));
    ServiceTotal merged = one;
    merged.merge(ServiceTotal{u"001"_s, u"Almoço"_s, 5, c(6000), c(1200), c(1200)});
    QCOMPARE(merged.meals, qint64(15));
    QCOMPARE(merged.value.cents(), qint64(16500));
    QCOMPARE(rdmcfr::unitPrice(merged).cents(), qint64(1100)); // 165,00 / 15
}

void TestAppServerUnits::fortnight_data()
{
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QString>("half");
    QTest::addColumn<QDate>("fortnight");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("15th is the first half") << QDate(2024, 3, 15) << u"1"_s << QDate(2024, 3, 1) << QString();
    QTest::newRow("16th is the second half") << QDate(2024, 3, 16) << u"2"_s << QDate(2024, 3, 16) << QString();
    QTest::newRow("31st is the second half") << QDate(2024, 3, 31) << u"2"_s << QDate(2024, 3, 16) << QString();
    QTest::newRow("1st is the first half") << QDate(2024, 2, 1) << u"1"_s << QDate(2024, 2, 1) << QString();
    QTest::newRow("half 2 on the 15th") << QDate(2024, 3, 15) << u"2"_s << QDate()
                                        << u"A quinzena 2 não corresponde à data inicial 15/03/2024."_s;
    QTest::newRow("half 3") << QDate(2024, 3, 15) << u"3"_s << QDate()
                            << u"Quinzena \"3\" inválida: deve ser \"1\" ou \"2\"."_s;
    QTest::newRow("empty half") << QDate(2024, 3, 15) << u""_s << QDate()
                                << u"Quinzena \"\" inválida: deve ser \"1\" ou \"2\"."_s;
}

void TestAppServerUnits::fortnight()
{
    QFETCH(QDate, start);
    QFETCH(QString, half);
    QFETCH(QDate, fortnight);
    QFETCH(QString, refusal);
    const Fortnight f = fortnightOf(start, half);
    QCOMPARE(f.refusal, refusal);
    QCOMPARE(f.start, fortnight);
}

void TestAppServerUnits::brokenRequests_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty body") << QByteArray()
                                << u"Requisição inválida: o corpo não é um JSON válido (illegal value na posição 0)."_s;
    QTest::newRow("cut short")
        << QByteArray(R"({"method": "GetClieFili")")
        << u"Requisição inválida: o corpo não é um JSON válido (unterminated string na posição 24)."_s;
    QTest::newRow("a lone text") << QByteArray(R"("GetClieFili")")
                                 << u"Requisição inválida: o corpo deve ser um objeto JSON."_s;
    QTest::newRow("an array") << QByteArray(R"(["GetClieFili"])")
                              << u"Requisição inválida: o corpo deve ser um objeto JSON."_s;
    QTest::newRow("no method") << QByteArray(R"({"args": []})")
                               << u"Requisição inválida: falta o campo \"method\" (texto)."_s;
    QTest::newRow("method not a text") << QByteArray(R"({"method": 7, "args": []})")
                                       << u"Requisição inválida: falta o campo \"method\" (texto)."_s;
    QTest::newRow("no args") << QByteArray(R"({"method": "GetCFRSintData"})")
                             << u"Requisição inválida: falta o campo \"args\" (lista)."_s;
    QTest::newRow("args an object") << QByteArray(R"({"method": "GetCFRSintData", "args": {}})")
                                    << u"Requisição inválida: falta o campo \"args\" (lista)."_s;
}

void TestAppServerUnits::brokenRequests()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    const auto r = parseRpcRequest(body);
    QVERIFY(!r);
    QCOMPARE(r.error(), error);
}

void TestAppServerUnits::goodRequest()
{
    const auto r = parseRpcRequest(R"({"method": "GetClieSelect", "args": ["0001", "0000000007", ""], "id": 3})");
    QVERIFY(r);
    QCOMPARE(r->method, u"GetClieSelect"_s);
    QCOMPARE(r->args, (QJsonArray{u"0001"_s, u"0000000007"_s, u""_s}));
}

void TestAppServerUnits::brokenPackets_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");
    QTest::newRow("a text") << QByteArray(R"("x")") << u"não é um objeto {\"fields\": [...], \"rows\": [...]}"_s;
    QTest::newRow("no fields") << QByteArray(R"({"rows": []})") << u"falta a lista \"fields\""_s;
    QTest::newRow("no rows") << QByteArray(R"({"fields": []})") << u"falta a lista \"rows\""_s;
    QTest::newRow("nameless field") << QByteArray(R"({"fields": [{"name": "A"}, {"type": "string"}], "rows": []})")
                                    << u"o campo 2 não tem nome"_s;
    QTest::newRow("flags not a list") << QByteArray(R"({"fields": [{"name": "A", "flags": "pfInUpdate"}], "rows": []})")
                                      << u"as flags do campo A não são uma lista"_s;
    QTest::newRow("short row") << QByteArray(
        R"({"fields": [{"name": "A"}, {"name": "B"}], "rows": [["a", "b"], ["a"]]})")
                               << u"a linha 2 não é uma lista com um valor por campo"_s;
    QTest::newRow("row not a list") << QByteArray(R"({"fields": [{"name": "A"}], "rows": [{"A": 1}]})")
                                    << u"a linha 1 não é uma lista com um valor por campo"_s;
}

void TestAppServerUnits::brokenPackets()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    const QJsonValue v = QJsonDocument::fromJson("[" + json + "]").array().at(0);
    const auto p = readPacket(v);
    QVERIFY(!p);
    QCOMPARE(p.error(), error);
}

void TestAppServerUnits::jsonText()
{
    // Whatever a text holds must come back equal through a JSON parser.
    const QString nasty = u"João \"O'Brien\" \\ ; DROP TABLE CLIENTE; --\n\t\u0001 fim"_s;
    QByteArray out;
    appendJsonString(out, nasty);
    QCOMPARE(QJsonDocument::fromJson("[" + out + "]").array().at(0).toString(), nasty);
    QByteArray n;
    appendJsonNumber(n, 45352);
    QCOMPARE(n, QByteArray("45352")); // a day number stays a whole number
    // Every number is written as Qt's shortest text writes it, on both sides of the 1e15
    // where the writer changes, and reads back as the same double.
    for (const double d : {10.5, 0.1, -3.0, 1e-5, 1e-4, 1e6, 999999999999999.9, 1e15, 2.5e15, 1234567.89}) {
        n.clear();
        appendJsonNumber(n, d);
        QCOMPARE(n, QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
        QCOMPARE(QJsonDocument::fromJson("[" + n + "]").array().at(0).toDouble(), d);
    }
    // A packet written as text reads back with its fields, flags and nulls.
    PacketBuilder p({PacketField{u"IDMARCADO"_s, ftFixedChar, 1, {}}, textField(u"NOME"_s, 5), floatField(u"QT"_s)});
    p.addRow(QJsonArray{QJsonValue(), nasty, 1.25});
    const QJsonObject o = p.toJson();
    QCOMPARE(o.value(u"fields"_s).toArray().at(0).toObject().value(u"flags"_s).toArray(), QJsonArray());
    QCOMPARE(o.value(u"fields"_s).toArray().at(1).toObject().value(u"flags"_s).toArray(),
             (QJsonArray{u"pfInUpdate"_s, u"pfInWhere"_s}));
    QCOMPARE(o.value(u"fields"_s).toArray().at(0).toObject().value(u"type"_s).toString(), u"fixedchar"_s);
    QCOMPARE(o.value(u"rows"_s).toArray().at(0).toArray(), (QJsonArray{QJsonValue(), nasty, 1.25}));
    QCOMPARE(PacketBuilder({textField(u"A"_s, 1)}).toJson().value(u"rows"_s).toArray(), QJsonArray());
}

void TestAppServerUnits::options()
{
    const auto d = parseOptions({u"--db"_s, u"sqlite:/tmp/x.db"_s});
    QVERIFY(d);
    QCOMPARE(d->host, u"127.0.0.1"_s);
    QCOMPARE(d->port, 8211); // the shell's default WebPort
    QVERIFY(d->serve);
    QVERIFY(!d->initDb);
    const auto o = parseOptions({u"--db=sqlite:x.db"_s, u"--listen"_s, u"0.0.0.0:0"_s, u"--init-db"_s, u"--no-serve"_s,
                                 u"--trace"_s, u"t.jsonl"_s, u"--max-body"_s, u"4096"_s, u"--workers"_s, u"4"_s,
                                 u"--keep-alive"_s, u"5"_s});
    QVERIFY2(o, qPrintable(o.error()));
    QCOMPARE(o->db, u"sqlite:x.db"_s);
    QCOMPARE(o->host, u"0.0.0.0"_s);
    QCOMPARE(o->port, 0);
    QVERIFY(o->initDb);
    QVERIFY(!o->serve);
    QCOMPARE(o->trace, u"t.jsonl"_s);
    QCOMPARE(o->maxBody, qint64(4096));
    QCOMPARE(o->workers, 4);
    QCOMPARE(o->keepAliveSeconds, 5);
    // Without a password (libpq finds it in PGPASSWORD or ~/.pgpass) the URL is taken.
    for (const QString &url : {u"postgresql://kpr@127.0.0.1:5433/kpr"_s, u"postgresql://kpr:@db.local/kpr"_s}) {
        const auto pg = parseOptions({u"--db"_s, url});
        QVERIFY2(pg, qPrintable(pg.error()));
    }
}

void TestAppServerUnits::badOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("no --db") << QStringList{u"--listen"_s, u"127.0.0.1:1"_s} << u"falta --db."_s;
    QTest::newRow("--db without value") << QStringList{u"--db"_s} << u"--db espera um valor."_s;
    QTest::newRow("listen without port") << QStringList{u"--db"_s, u"sqlite:x"_s, u"--listen"_s, u"localhost"_s}
                                         << u"--listen espera HOST:PORTA, não \"localhost\"."_s;
    QTest::newRow("port too big") << QStringList{u"--db"_s, u"sqlite:x"_s, u"--listen"_s, u"h:70000"_s}
                                  << u"--listen espera HOST:PORTA, não \"h:70000\"."_s;
    QTest::newRow("unknown option") << QStringList{u"--db"_s, u"sqlite:x"_s, u"--fast"_s}
                                    << u"opção desconhecida \"--fast\"."_s;
    QTest::newRow("workers zero") << QStringList{u"--db"_s, u"sqlite:x"_s, u"--workers"_s, u"0"_s}
                                  << u"--workers espera um número de 1 a 256, não \"0\"."_s;
    const QString noPassword =
        u"--db não aceita a senha do PostgreSQL no endereço: a linha de comando de um processo é visível a "
        "todos os usuários da máquina. Tire a senha do endereço e informe-a em PGPASSWORD, em ~/.pgpass ou "
        "no arquivo indicado por PGPASSFILE, que a libpq lê ao conectar."_s;
    QTest::newRow("postgres password") << QStringList{u"--db"_s, u"postgresql://kpr:s3nh4@db.local/kpr"_s}
                                       << noPassword;
    QTest::newRow("postgres password, = form")
        << QStringList{u"--db=postgres://kpr:x@127.0.0.1:5433/kpr"_s} << noPassword;
}

void TestAppServerUnits::badOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    const auto o = parseOptions(args);
    QVERIFY(!o);
    QCOMPARE(o.error(), error);
}

void TestAppServerUnits::configFile()
{
    QTemporaryDir dir;
    const auto write = [&](const QByteArray &text) {
        QFile f(dir.filePath(u"appserver.conf"_s));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    const QString path = dir.filePath(u"appserver.conf"_s);
    write("# shipped\ndb = sqlite:/var/lib/kpr/kpr.db\n; optional, empty\ntls-cert =\n\nlisten=0.0.0.0:8211\n"
          "secret-file = /var/lib/kpr/secret\nmax-connections = 40\n");
    // The file's settings, with the command line's --listen taking the file's place.
    const auto o = parseOptions({u"--config"_s, path, u"--listen"_s, u"127.0.0.1:9000"_s, u"--init-db"_s});
    QVERIFY2(o, qPrintable(o.error()));
    QCOMPARE(o->db, u"sqlite:/var/lib/kpr/kpr.db"_s);
    QCOMPARE(o->port, 9000);
    QCOMPARE(o->secretFile, u"/var/lib/kpr/secret"_s);
    QCOMPARE(o->maxConnections, 40);
    QVERIFY(o->tlsCert.isEmpty() && o->initDb);

    const QList<std::pair<QByteArray, QString>> refused{
        {"db = sqlite:x\ninit-db = 1\n", path + u", linha 2: configuração desconhecida \"init-db\"."_s},
        {"db sqlite:x\n", path + u", linha 1: espera NOME = VALOR, não \"db sqlite:x\"."_s},
        {"db = a\ndb = b\n", path + u", linha 2: \"db\" repetida."_s},
        {"db = sqlite:x\nworkers = 0\n", u"--workers espera um número de 1 a 256, não \"0\"."_s},
    };
    for (const auto &[text, error] : refused) {
        write(text);
        const auto bad = parseOptions({u"--config="_s + path});
        QVERIFY(!bad);
        QCOMPARE(bad.error(), error);
    }
    const auto missing = parseOptions({u"--config"_s, dir.filePath(u"none.conf"_s)});
    QVERIFY(!missing && missing.error().contains(u"none.conf"_s));
}

// A worker still alive at shutdown keeps its connection (a Qt connection belongs to its
// thread; closing it from the main thread under a running call was a crash), and a call it
// serves afterwards is refused instead of opening a new one.
void TestAppServerUnits::shutdownLeavesConnectionsToTheirThreads()
{
    std::promise<void> opened, retired;
    QString refusal;
    bool stillOpen = false;
    std::thread worker([&] {
        const auto s = Session::forThisThread(u"Teste"_s);
        QVERIFY(s);
        opened.set_value();
        retired.get_future().wait();
        const auto again = Session::forThisThread(u"Teste"_s);
        refusal = again ? QString() : again.error();
        stillOpen = bool((*s)->run(u"SELECT 1"_s));
        releaseThisThreadSession();
    });
    opened.get_future().wait();
    retireAllSessions();
    retired.set_value();
    worker.join();
    QCOMPARE(refusal, u"O servidor está sendo encerrado."_s);
    QVERIFY(stillOpen);
}

void TestAppServerUnits::priceInForce()
{
    const auto issued = call(u"ProPrxRelApurFat"_s, {u"0001"_s});
    QVERIFY2(issued.ok, qPrintable(issued.error));
    const QString number = issued.result().toString();
    QCOMPARE(number.size(), 10);
    // 4 to 31 March: the 1 April row is outside.
    const auto run = call(u"ProRelGesDireta"_s, {u"0001"_s, day(2024, 3, 4), day(2024, 3, 31), number, u""_s});
    QVERIFY2(run.ok, qPrintable(run.error));
    QCOMPARE(run.result().toInt(), 5);

    const auto rows =
        call(u"GetQtdeEfetData"_s, {u"0001"_s, number, u"0001"_s, u"001"_s, day(2024, 3, 1), day(2024, 3, 31)});
    QVERIFY2(rows.ok, qPrintable(rows.error));
    const QJsonArray r = rows.result().toObject().value(u"rows"_s).toArray();
    QCOMPARE(r.size(), 5);
    // Columns: client, service, day, meals, ..., price (last).
    const auto price = [&](int i) { return r.at(i).toArray().at(8); };
    const auto meals = [&](int i) { return r.at(i).toArray().at(3); };
    QCOMPARE(r.at(0).toArray().at(2).toDouble(), day(2024, 3, 4));
    QVERIFY(price(0).isNull());          // 4 March: before any price row
    QCOMPARE(price(1).toDouble(), 10.5); // 5 March: the first row's own day
    QCOMPARE(price(2).toDouble(), 10.5); // 9 March: still the first
    QCOMPARE(price(3).toDouble(), 12.0); // 10 March: the second takes over that day
    QVERIFY(meals(3).isNull());          // a NULL quantity stays NULL
    QCOMPARE(price(4).toDouble(), 12.0); // 11 March

    // Totals: 1 (no price) + 2 x 10,50 + 3 x 10,50 + NULL x 12 + 5 x 12 = 112,50 for 11 meals.
    const auto totals = call(u"GetTotalizacao"_s, {u"0001"_s, number, day(2024, 3, 1), day(2024, 3, 31), u"T"_s});
    QVERIFY2(totals.ok, qPrintable(totals.error));
    const QJsonArray t = totals.result().toObject().value(u"rows"_s).toArray().at(0).toArray();
    QCOMPARE(t.at(2).toString(), u"11"_s);
    QCOMPARE(t.at(3).toString(), u"112,50"_s);
    QCOMPARE(t.at(4).toString(), u"10,23"_s); // price changed: 112,50 / 11 = 10,227...
    QCOMPARE(t.at(6).toDouble(), 112.5);
    QCOMPARE(t.at(7).toString(), u"112,50"_s);

    // The same question after the rows changed must not get the kept answer: 4 to 9
    // March leaves 1 + 2 + 3 meals, 2 x 10,50 + 3 x 10,50 = 52,50, one price (10,50).
    QVERIFY(call(u"ProRelGesDireta"_s, {u"0001"_s, day(2024, 3, 4), day(2024, 3, 9), number, u""_s}).ok);
    const auto again = call(u"GetTotalizacao"_s, {u"0001"_s, number, day(2024, 3, 1), day(2024, 3, 31), u"T"_s});
    const QJsonArray t2 = again.result().toObject().value(u"rows"_s).toArray().at(0).toArray();
    QCOMPARE(t2.at(2).toString(), u"6"_s);
    QCOMPARE(t2.at(3).toString(), u"52,50"_s);
    QCOMPARE(t2.at(4).toString(), u"10,50"_s);
    QVERIFY(call(u"ProDelTableRelApur"_s, {u"0001"_s, number}).ok);
    const auto gone = call(u"GetTotalizacao"_s, {u"0001"_s, number, day(2024, 3, 1), day(2024, 3, 31), u"T"_s});
    QCOMPARE(gone.result().toObject().value(u"rows"_s).toArray().size(), 0);
}

// The rows are read pair by pair of (client, service): pairs with gaps between them, pairs
// whose rows all fall outside the period, and branches on either side of the key.
void TestAppServerUnits::everyPairOfTheBranchIsRead()
{
    auto db = openDatabase(m_url, u"pairs"_s);
    QVERIFY2(db, qPrintable(db.error()));
    QSet<QString> expected;
    {
        QSqlQuery q(*db);
        QVERIFY(q.exec(u"INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROCFILI) VALUES ('0003', 'Norte', '2024-03-01')"_s));
        for (const char *client : {"A", "B", "C", "D", "E"})
            QVERIFY(q.exec(u"INSERT INTO CLIENTE (CDCLIENTE, IDTPIJURCLIE, NRINSJURCLIE, NMRAZSOCCLIE) "
                           "VALUES ('%1', 'J', '1', 'Cliente')"_s.arg(QLatin1StringView(client))));
        for (const char *branchService : {"0002001", "0002002", "0002003", "0003001"})
            QVERIFY(q.exec(u"INSERT INTO SERVFILI VALUES ('%1', '%2', 'Serviço', '01')"_s.arg(
                QLatin1StringView(branchService, 4), QLatin1StringView(branchService + 4))));
        const struct
        {
            const char *branch, *client, *service, *day;
        } rows[] = {
            {"0002", "A", "001", "2024-03-01"}, {"0002", "A", "001", "2024-03-31"}, {"0002", "A", "002", "2024-03-15"},
            {"0002", "A", "003", "2024-02-29"}, // outside: the pair gives nothing
            {"0002", "B", "003", "2024-03-02"}, // B has only its last service
            {"0002", "C", "001", "2024-04-01"}, {"0002", "C", "002", "2024-01-10"}, // C: nothing in March
            {"0002", "D", "001", "2024-03-03"}, {"0002", "D", "003", "2024-03-04"}, {"0002", "E", "002", "2024-03-05"},
            {"0003", "A", "001", "2024-03-01"}, // the next branch
        };
        for (const auto &r : rows) {
            q.prepare(u"INSERT INTO EFETIVO VALUES (?, ?, ?, ?, 1)"_s);
            for (const char *v : {r.branch, r.client, r.service, r.day})
                q.addBindValue(QString::fromLatin1(v));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            if (qstrcmp(r.branch, "0002") == 0 && QByteArray(r.day).startsWith("2024-03"))
                expected << QString::fromLatin1(r.client) + u' ' + QString::fromLatin1(r.service) + u' '
                                + QString::fromLatin1(r.day);
        }
    }
    const QString number = call(u"ProPrxRelApurFat"_s, {u"0002"_s}).result().toString();
    const auto run = call(u"ProRelGesDireta"_s, {u"0002"_s, day(2024, 3, 1), day(2024, 3, 31), number, u""_s});
    QVERIFY2(run.ok, qPrintable(run.error));
    QCOMPARE(run.result().toInt(), expected.size());
    QSet<QString> written;
    {
        QSqlQuery q(*db);
        QVERIFY(q.exec(u"SELECT CDCLIENTEAPGD || ' ' || CDSERVFILIAPGD || ' ' || DTAPURACFATGD FROM APURFATGD "
                       "WHERE NRAPURACGD = '%1'"_s.arg(number)));
        while (q.next())
            written << q.value(0).toString();
        QVERIFY(q.exec(u"DELETE FROM EFETIVO WHERE CDFILIAL <> '0001'"_s));
        QVERIFY(q.exec(u"DELETE FROM SERVFILI WHERE CDFILIAL <> '0001'"_s));
        QVERIFY(q.exec(u"DELETE FROM CLIENTE WHERE CDCLIENTE <> '0001'"_s));
        QVERIFY(q.exec(u"DELETE FROM FILIAL WHERE CDFILIAL = '0003'"_s));
    }
    QCOMPARE(written, expected);
    QVERIFY(call(u"ProDelTableRelApur"_s, {u"0002"_s, number}).ok);
    db.value().close();
    db = makeError(QString());
    QSqlDatabase::removeDatabase(u"pairs"_s);
}

void TestAppServerUnits::failedCallChangesNothing()
{
    const QString number = call(u"ProPrxRelApurFat"_s, {u"0001"_s}).result().toString();
    QVERIFY(call(u"ProRelGesDireta"_s, {u"0001"_s, day(2024, 3, 1), day(2024, 3, 31), number, u""_s}).ok);
    const int before = count(u"SELECT COUNT(*) FROM APURFATGD"_s);
    QVERIFY(before > 0);
    // Issued for 0001, asked for 0002: refused, nothing removed.
    const auto wrongBranch = call(u"ProRelGesDireta"_s, {u"0002"_s, day(2024, 3, 1), day(2024, 3, 31), number, u""_s});
    QVERIFY(!wrongBranch.ok);
    QCOMPARE(wrongBranch.error, u"Apuração %1 não emitida para a filial 0002."_s.arg(number));
    // A packet whose second row is bad: the first row is not stored either.
    QJsonObject packet{
        {u"fields"_s, QJsonArray{QJsonObject{{u"name"_s, u"CDFILIAL"_s}}, QJsonObject{{u"name"_s, u"NRAPURACGD"_s}},
                                 QJsonObject{{u"name"_s, u"QTSERV01"_s}}}},
        {u"rows"_s, QJsonArray{QJsonArray{u"0001"_s, number, 1.0}, QJsonArray{u"0001"_s, number, u"x"_s}}}};
    const auto stored = call(u"SetCRFSintDados"_s, {packet});
    QVERIFY(!stored.ok);
    QCOMPARE(
        stored.error,
        u"SetCRFSintDados: o argumento 1 deve ser um pacote de dados: a linha 2, campo QTSERV01, deve ser um número."_s);
    QCOMPARE(count(u"SELECT COUNT(*) FROM CFRSINTDATA"_s), 0);
    QCOMPARE(count(u"SELECT COUNT(*) FROM APURFATGD"_s), before);
    // An unknown branch gets no number, and the counter does not move.
    const int counter = count(u"SELECT NRULTIMO FROM CONTADOR WHERE NMCONTADOR = 'APURACAO'"_s);
    const auto unknown = call(u"ProPrxRelApurFat"_s, {u"9999"_s});
    QCOMPARE(unknown.error, u"Filial 9999 não cadastrada."_s);
    QCOMPARE(count(u"SELECT NRULTIMO FROM CONTADOR WHERE NMCONTADOR = 'APURACAO'"_s), counter);
}

void TestAppServerUnits::argumentChecks_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QJsonArray>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown method") << u"GetNada"_s << QJsonArray()
                                    << u"Método \"GetNada\" não existe no módulo Kpr04700.rdmCFR."_s;
    QTest::newRow("letter case counts") << u"getcliefili"_s << QJsonArray{u"0001"_s}
                                        << u"Método \"getcliefili\" não existe no módulo Kpr04700.rdmCFR."_s;
    QTest::newRow("too few") << u"ProRelGesDireta"_s << QJsonArray{u"0001"_s}
                             << u"ProRelGesDireta: espera 5 argumento(s), recebeu 1."_s;
    QTest::newRow("too many") << u"GetCFRSintData"_s << QJsonArray{u"x"_s}
                              << u"GetCFRSintData: espera 0 argumento(s), recebeu 1."_s;
    QTest::newRow("date as text") << u"ProRelGesDireta"_s
                                  << QJsonArray{u"0001"_s, 45352, u"31/03/2024"_s, u"0000000001"_s, u""_s}
                                  << u"ProRelGesDireta: o argumento 3 deve ser uma data (número de dias)."_s;
    QTest::newRow("date as null") << u"GetSequencial"_s
                                  << QJsonArray{QJsonValue(), u"0001"_s, u""_s, u"1"_s, u"1"_s, u"1"_s}
                                  << u"GetSequencial: o argumento 1 deve ser uma data (número de dias)."_s;
    QTest::newRow("text as number") << u"GetServSelect"_s << QJsonArray{u"0001"_s, 7, u"0001"_s}
                                    << u"GetServSelect: o argumento 2 deve ser um texto."_s;
    QTest::newRow("text as null") << u"EmailFilial"_s << QJsonArray{QJsonValue()}
                                  << u"EmailFilial: o argumento 1 deve ser um texto."_s;
    QTest::newRow("packet as text")
        << u"SetCRFSintDados"_s << QJsonArray{u"{}"_s}
        << u"SetCRFSintDados: o argumento 1 deve ser um pacote de dados: não é um objeto {\"fields\": [...], \"rows\": [...]}."_s;
    // Values JSON cannot carry, refused all the same when a caller in the process passes
    // them; the wire's edge values are in tests/appserver_e2e/tst_appserver_edges.cpp.
    QTest::newRow("date NaN") << u"GetQtdeEfetServ"_s
                              << QJsonArray{u"0001"_s, u"0000000001"_s, u"0001"_s, qQNaN(), 45352}
                              << u"GetQtdeEfetServ: o argumento 4 deve ser uma data (número de dias)."_s;
    QTest::newRow("date infinite") << u"ReservaEnvio"_s << QJsonArray{u"0001"_s, 45352, qInf(),  u"08"_s, u"0001"_s,
                                                                      u"x"_s,    u""_s, u"ws"_s, u""_s}
                                   << u"ReservaEnvio: o argumento 3 deve ser uma data (número de dias)."_s;
    QTest::newRow("date past 9999")
        << u"ProRelGesDireta"_s << QJsonArray{u"0001"_s, 45352, 2958466, u"0000000001"_s, u""_s}
        << u"ProRelGesDireta: o argumento 3 deve ser uma data de 01/01/1900 a 31/12/9999."_s;
    QTest::newRow("end before start") << u"ProRelGesDireta"_s
                                      << QJsonArray{u"0001"_s, day(2024, 3, 31), day(2024, 3, 1), u"0000000001"_s,
                                                    u""_s}
                                      << u"Data final 01/03/2024 anterior à data inicial 31/03/2024."_s;
}

void TestAppServerUnits::argumentChecks()
{
    QFETCH(QString, method);
    QFETCH(QJsonArray, args);
    QFETCH(QString, error);
    const auto r = call(method, args);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, error);
}

void TestAppServerUnits::packetValuesRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("error");
    const QString prefix = u"SetCRFSintDados: o argumento 1 deve ser um pacote de dados: a linha 2, campo "_s;
    QTest::newRow("date before 1900") << u"DTFINAL"_s << QJsonValue(0)
                                      << prefix + u"DTFINAL, deve ser uma data de 01/01/1900 a 31/12/9999."_s;
    QTest::newRow("date NaN") << u"DTINICIAL"_s << QJsonValue(qQNaN())
                              << prefix + u"DTINICIAL, deve ser uma data (número de dias)."_s;
    QTest::newRow("number infinite") << u"TOTALSERV"_s << QJsonValue(-qInf())
                                     << prefix + u"TOTALSERV, deve ser um número."_s;
    QTest::newRow("lone surrogate in a text")
        << u"NMRAZSOCCLIE"_s << QJsonValue(u"Alfa "_s + QChar(0xDBFF))
        << prefix + u"NMRAZSOCCLIE, contém um caractere inválido (U+DBFF sem par)."_s;
    QTest::newRow("NUL in the number") << u"NRAPURACGD"_s << QJsonValue(QString(QChar(0)))
                                       << prefix + u"NRAPURACGD, contém o caractere nulo (U+0000)."_s;
}

void TestAppServerUnits::packetValuesRefused()
{
    QFETCH(QString, field);
    QFETCH(QJsonValue, value);
    QFETCH(QString, error);
    const QString number = call(u"ProPrxRelApurFat"_s, {u"0001"_s}).result().toString();
    const QStringList names{u"CDFILIAL"_s, u"NRAPURACGD"_s, u"NMSERVICO"_s, u"NMRAZSOCCLIE"_s,
                            u"DTSERV01"_s, u"DTINICIAL"_s,  u"DTFINAL"_s,   u"TOTALSERV"_s};
    QJsonArray fields;
    for (const QString &n : names)
        fields.append(QJsonObject{{u"name"_s, n}});
    const QJsonArray good{u"0001"_s, number, u"Almoço"_s, u"Alfa"_s, day(2024, 3, 1), 2, 2958465, 1.5};
    QJsonArray bad = good;
    bad[names.indexOf(field)] = value;
    const auto r = call(u"SetCRFSintDados"_s, {QJsonObject{{u"fields"_s, fields}, {u"rows"_s, QJsonArray{good, bad}}}});
    QVERIFY(!r.ok);
    QCOMPARE(r.error, error);
    QCOMPARE(count(u"SELECT COUNT(*) FROM CFRSINTDATA"_s), 0);
    // The same packet without the bad row is stored, boundary dates as they were sent.
    const auto stored = call(u"SetCRFSintDados"_s, {QJsonObject{{u"fields"_s, fields}, {u"rows"_s, QJsonArray{good}}}});
    QVERIFY2(stored.ok, qPrintable(stored.error));
    QCOMPARE(count(u"SELECT COUNT(*) FROM CFRSINTDATA WHERE DTINICIAL = '1900-01-01' AND DTFINAL = '9999-12-31'"_s), 1);
    QVERIFY(call(u"DelCRFSintDados"_s, {u"0001"_s, number}).ok);
}

void TestAppServerUnits::concurrentNumbersAreUnique()
{
    // Eight workers, each with its own connection, issuing numbers at once: BEGIN
    // IMMEDIATE serialises them, none fails on a lock and none gets a number twice.
    constexpr int threads = 8, perThread = 25;
    QList<QStringList> got(threads);
    QList<QStringList> errors(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                const auto r = callMethod(u"ProPrxRelApurFat"_s, {t % 2 ? u"0001"_s : u"0002"_s});
                if (r.ok)
                    got[t] << r.result().toString();
                else
                    errors[t] << r.error;
            }
            releaseThisThreadSession();
        });
    }
    for (auto &w : workers)
        w.join();
    QSet<QString> all;
    for (int t = 0; t < threads; ++t) {
        QVERIFY2(errors[t].isEmpty(), qPrintable(errors[t].join(u"; "_s)));
        for (const QString &n : got[t])
            all.insert(n);
    }
    QCOMPARE(all.size(), threads * perThread);
}

QTEST_GUILESS_MAIN(TestAppServerUnits)
#include "tst_appserver_units.moc"
