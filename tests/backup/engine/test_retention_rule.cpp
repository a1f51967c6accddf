/*
 * Checks PlanRetention, which decides for a list of backup time points which stay, which go and
 * for what reasons. Points are built in memory by Point and Holding, so no archive is read. The
 * tests hand them to PlanRetention with a RetentionRule and a RetentionRun, then read the plan
 * back through Kept and ReasonsOf. Two of them compare the plan of one generated half-year history
 * with expected stamps and reason flags; the others use histories of a few points, each built
 * around one edge case. Expected lists run newest first, since that is the order of the plan's
 * entries.
 */
#include "RetentionRule.h"

#include <QtTest>

using namespace qmbackup;
using State = RetainedPoint::State;

Q_DECLARE_METATYPE(RetentionRule)
Q_DECLARE_METATYPE(RetainedPoint)
Q_DECLARE_METATYPE(RetentionRun)

namespace {

// The scope says what a run set out to save, while a point's `tables` say what it holds. The two
// are set independently, so a whole-database point may hold just `user`.
const ManifestScope kWhole{ManifestScope::Kind::Database, {}};
const ManifestScope kUserOnly{ManifestScope::Kind::Tables, {QStringLiteral("user")}};
// Default-constructed, this stands for a manifest that records no scope. The dry run below uses it
// as well, to ask for a plan over all scopes.
const ManifestScope kUnknown;
const QSet<QString> kUser{QStringLiteral("user")};
const QSet<QString> kUserDept{QStringLiteral("user"), QStringLiteral("dept")};

// A time point of a whole-database run holding table `user`, unless told otherwise.
RetainedPoint Point(const QString& stamp, State state = State::Complete, bool notCopied = false,
                    const QSet<QString>& tables = kUser, const ManifestScope& scope = kWhole)
{
    RetainedPoint point;
    point.stamp = stamp;
    point.name = stamp + QStringLiteral(".zip");
    point.state = state;
    point.notCopied = notCopied;
    point.tables = tables;
    point.scope = scope;
    return point;
}

// Takes the tables ahead of the state, for the histories where the contents decide. Its points
// always count as copied, so kRetainNotCopied can't blur the reasons a row expects.
RetainedPoint Holding(const QString& stamp, const QSet<QString>& tables, const ManifestScope& scope = kWhole,
                      State state = State::Complete)
{
    return Point(stamp, state, false, tables, scope);
}

// A whole-database run whose clock is past every stamp of the histories.
const RetentionRun kLateRun{QStringLiteral("20991231235959"), QString(), kWhole};

// Hour and date are padded to a fixed width, so comparing stamps as strings compares them in time.
// 1 June 2026 at hour 2 gives 20260601020000.
QString Stamp(const QDate& date, int hour)
{
    return date.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')) + QStringLiteral("0000");
}

// Keeps the plan's own order, newest first. Rows compared with this result directly must list
// their stamps in that order too.
QStringList Kept(const RetentionPlan& plan)
{
    QStringList kept;
    for (const RetentionPlan::Entry& entry : plan.entries)
        if (!entry.Deleted())
            kept.append(entry.point.stamp);
    return kept;
}

// Answers -1 when no entry has the stamp, so a point that dropped out of the plan is told apart
// from one that is in it with kRetainNone.
int ReasonsOf(const RetentionPlan& plan, const QString& stamp)
{
    for (const RetentionPlan::Entry& entry : plan.entries)
        if (entry.point.stamp == stamp)
            return entry.reasons;
    return -1;
}

// Runs at 02:00 every day from June to 17 December 2026 (a Thursday), none from 10
// September to 5 October (an outage); a failed run at 14:00 every Wednesday and after the
// last complete one; one time point without a readable manifest; one whose copy is not
// verified yet.
QList<RetainedPoint> GeneratedHistory()
{
    QList<RetainedPoint> points;
    // The outage is skipped before anything is added, so its Wednesdays get no failed run either.
    // That leaves 9 September at 02:00 as the newest point of its month.
    for (QDate day(2026, 6, 1); day <= QDate(2026, 12, 17); day = day.addDays(1)) {
        if (day >= QDate(2026, 9, 10) && day <= QDate(2026, 10, 5))
            continue;
        // Only the run of 15 June is marked as not copied. It is far older than the days and weeks
        // the rules below reach, so nothing but the missing copy can hold it there.
        points.append(Point(Stamp(day, 2), State::Complete, day == QDate(2026, 6, 15)));
        if (day.dayOfWeek() == Qt::Wednesday)
            points.append(Point(Stamp(day, 14), State::Incomplete));
    }
    // 17 December is a Thursday, so the loop gives it no failed run. This one is the only point
    // later than the newest complete run, at 02:00 that day.
    points.append(Point(Stamp(QDate(2026, 12, 17), 14), State::Incomplete));
    // The hour 3 keeps this stamp apart from the complete run at 02:00 on the same day. A repeated
    // stamp would break the strict order checked below.
    points.append(Point(Stamp(QDate(2026, 8, 15), 3), State::Unreadable));
    // Listing order is no order: the plan sorts by stamp.
    std::reverse(points.begin(), points.begin() + points.size() / 2);
    return points;
}

} // namespace

// Qt Test runs each private slot as a test. A slot with a `_data` companion runs once for every
// row the companion adds, and each such run fetches its own values, so rows don't depend on one
// another.
class RetentionRuleTest : public QObject
{
    Q_OBJECT

private slots:
    void GeneratedHistoryKeepsWhatTheRuleSays_data();
    void GeneratedHistoryKeepsWhatTheRuleSays();
    void ReasonsOfKeptPoints();
    void KeptBeyondTheRule();
    void SmallHistories_data();
    void SmallHistories();
    void LastCopiesScopesAndTime_data();
    void LastCopiesScopesAndTime();
};

void RetentionRuleTest::GeneratedHistoryKeepsWhatTheRuleSays_data()
{
    // The column names are what QFETCH looks up, and the types must match it as well. A renamed or
    // retyped column fails when the test runs, not when it compiles.
    QTest::addColumn<RetentionRule>("rule");
    QTest::addColumn<QStringList>("kept");

    // Always kept whatever the rule: the failed run after the newest complete one, the
    // unreadable one, the one not copied.
    const QStringList always{QStringLiteral("20261217140000"), QStringLiteral("20260815030000"),
                             QStringLiteral("20260615020000")};
    // Gives the stamps of the 02:00 runs on the listed days, which are the complete ones: days(12,
    // {17, 16}) gives 20261217020000 and 20261216020000. Failed runs at 14:00 can't be named this
    // way, so they enter an expected list through `always` alone.
    auto days = [](int month, std::initializer_list<int> list) {
        QStringList stamps;
        for (int day : list)
            stamps.append(Stamp(QDate(2026, month, day), 2));
        return stamps;
    };
    // The rule's numbers are, in order, last points, days, weeks and months, and 0 leaves that
    // part out. The failed run of 16 December at 14:00 lies between the first two kept points and
    // takes none of the three places.
    QTest::newRow("keep 3") << RetentionRule{3, 0, 0, 0} << days(12, {17, 16, 15}) + always;
    // The Wednesday failures never stand for their day.
    QTest::newRow("days 7") << RetentionRule{0, 7, 0, 0} << days(12, {17, 16, 15, 14, 13, 12, 11}) + always;
    // ISO weeks end on Sunday: the newest of each week is its Sunday's run.
    QTest::newRow("weeks 4") << RetentionRule{0, 0, 4, 0} << days(12, {17, 13, 6}) + days(11, {29}) + always;
    // The outage leaves September's newest on the 9th.
    QTest::newRow("months 6") << RetentionRule{0, 0, 0, 6}
                              << days(12, {17}) + days(11, {30}) + days(10, {31}) + days(9, {9}) +
                                     days(8, {31}) + days(7, {31}) + always;
    // Asking for more months than the history has is no error: seven months hold a complete run,
    // so seven points stay out of the 24 asked for. June's newest is the run of the 30th.
    QTest::newRow("months beyond history")
        << RetentionRule{0, 0, 0, 24}
        << days(12, {17}) + days(11, {30}) + days(10, {31}) + days(9, {9}) + days(8, {31}) + days(7, {31}) +
               days(6, {30}) + always;
    // The parts add up as a union, and a point chosen twice is kept once. The last 3 lie within
    // the 7 days, 17 to 11 December; the weeks add 6 December and 29 November; the months add 30
    // November and the ends of the earlier months.
    QTest::newRow("all four") << RetentionRule{3, 7, 4, 6}
                              << days(12, {17, 16, 15, 14, 13, 12, 11, 6}) + days(11, {30, 29}) +
                                     days(10, {31}) + days(9, {9}) + days(8, {31}) + days(7, {31}) + always;
    // The newest complete one stays under any rule.
    QTest::newRow("weeks 1") << RetentionRule{0, 0, 1, 0} << days(12, {17}) + always;
}

void RetentionRuleTest::GeneratedHistoryKeepsWhatTheRuleSays()
{
    QFETCH(RetentionRule, rule);
    QFETCH(QStringList, kept);
    const QList<RetainedPoint> history = GeneratedHistory();
    const RetentionPlan plan = PlanRetention(history, rule, kLateRun);
    // Deleted points have entries as well, so the plan must account for every point given to it. A
    // point lost on the way would otherwise look just like a deleted one to Kept.
    QCOMPARE(plan.entries.size(), history.size());
    for (int i = 1; i < plan.entries.size(); ++i)
        QVERIFY(plan.entries[i - 1].point.stamp > plan.entries[i].point.stamp);
    // The rows group stamps by month and put `always` last, which is not the order of time.
    // Sorting them downwards gives the order of the plan, whose own order the loop above has
    // already checked.
    QStringList expected = kept;
    std::sort(expected.begin(), expected.end(), std::greater<QString>());
    QCOMPARE(Kept(plan), expected);
}

void RetentionRuleTest::ReasonsOfKeptPoints()
{
    // This rule makes all four parts active at once, so the reasons show which of them chose a
    // point. They are flags joined by OR, and a point has to carry every one that applies, not
    // just the first found.
    const RetentionPlan plan = PlanRetention(GeneratedHistory(), RetentionRule{3, 7, 4, 6}, kLateRun);
    // The newest complete run is also among the last 3 and the newest of its day, its week and its
    // month, so it collects all five flags.
    QCOMPARE(ReasonsOf(plan, QStringLiteral("20261217020000")),
             kRetainNewest | kRetainLast | kRetainDay | kRetainWeek | kRetainMonth);
    // 13 December is a Sunday and so closes its week, and it lies within the 7 days from 17 back
    // to 11 December. Three newer complete runs and more exist, so kRetainLast is absent.
    QCOMPARE(ReasonsOf(plan, QStringLiteral("20261213020000")), kRetainDay | kRetainWeek);
    // 30 November is a Monday whose week is represented by 6 December, and it is older than the 7
    // days. Only being November's newest holds it. The cast gives both sides of QCOMPARE the same
    // type, which a single flag doesn't have by itself.
    QCOMPARE(ReasonsOf(plan, QStringLiteral("20261130020000")), int(kRetainMonth));
    // A failed run is kept when it is later than the newest complete one. The failed run of the
    // day before, checked last in this test, is not.
    QCOMPARE(ReasonsOf(plan, QStringLiteral("20261217140000")), int(kRetainNewer));
    QCOMPARE(ReasonsOf(plan, QStringLiteral("20260815030000")), int(kRetainUnreadable));
    QCOMPARE(ReasonsOf(plan, QStringLiteral("20260615020000")), int(kRetainNotCopied));
    // A failed run older than the newest complete one goes, even inside the days kept.
    QCOMPARE(ReasonsOf(plan, QStringLiteral("20261216140000")), int(kRetainNone));
}

// Only a time point the rule lets go is kept beyond it: an uncopied one the rule keeps
// anyway owes nothing to its copy.
void RetentionRuleTest::KeptBeyondTheRule()
{
    // With one point to keep, the rule holds 17 December and lets the other three go. Of those,
    // the 16th and 15th have reasons of their own to stay, and the 14th has none.
    const RetentionPlan plan =
        PlanRetention({Point(QStringLiteral("20261217020000"), State::Complete, true),
                       Point(QStringLiteral("20261216020000"), State::Complete, true),
                       Point(QStringLiteral("20261215020000"), State::Unreadable, true),
                       Point(QStringLiteral("20261214020000"))},
                      RetentionRule{1, 0, 0, 0}, kLateRun);
    // Collected in plan order, newest first, which matches the order the points were given in.
    QList<int> beyond;
    for (const RetentionPlan::Entry& entry : plan.entries)
        beyond.append(entry.BeyondRule());
    QCOMPARE(beyond,
             QList<int>({kRetainNone, kRetainNotCopied, kRetainUnreadable | kRetainNotCopied, kRetainNone}));
    // The full reasons still name the missing copy, though BeyondRule left it out for this same
    // point. The two answers differ only when the rule itself keeps the point.
    QCOMPARE(ReasonsOf(plan, QStringLiteral("20261217020000")),
             kRetainNewest | kRetainLast | kRetainNotCopied);
    // BeyondRule gives kRetainNone both for the first point, which the rule keeps, and for this
    // one, which goes. Only Deleted tells the two apart.
    QVERIFY(plan.entries.last().Deleted());
}

void RetentionRuleTest::SmallHistories_data()
{
    QTest::addColumn<QList<RetainedPoint>>("points");
    QTest::addColumn<RetentionRule>("rule");
    QTest::addColumn<QStringList>("kept");

    // Three days in a row, 1 to 3 December 2026, so `c` is the newest. The expected lists
    // therefore read c, b, a.
    const QString a = QStringLiteral("20261201020000");
    const QString b = QStringLiteral("20261202020000");
    const QString c = QStringLiteral("20261203020000");
    // A rule of all zeros means no retention at all, not "keep none": even the failed run between
    // two complete ones stays.
    QTest::newRow("no rule keeps everything")
        << QList<RetainedPoint>{Point(a), Point(b, State::Incomplete), Point(c)} << RetentionRule{}
        << QStringList{c, b, a};
    // The rule counts complete points, and here there is none that could stand for the others.
    // Both failed runs stay although the rule asks for just one point.
    QTest::newRow("no complete time point: nothing goes")
        << QList<RetainedPoint>{Point(a, State::Incomplete), Point(b, State::Incomplete)}
        << RetentionRule{1, 0, 0, 0} << QStringList{b, a};
    // `a` takes the single place as the newest complete point. The failed runs `b` and `c` are
    // newer than it, so they stay without using up that place.
    QTest::newRow("newest complete stays behind newer failures")
        << QList<RetainedPoint>{Point(a), Point(b, State::Incomplete), Point(c, State::Incomplete)}
        << RetentionRule{1, 0, 0, 0} << QStringList{c, b, a};
    // 2 December has runs at 02:00 and 23:00. The later one takes that day, 1 December is the
    // second day, and the run at 02:00 goes.
    QTest::newRow("two runs a day: the later one stands for the day")
        << QList<RetainedPoint>{Point(QStringLiteral("20261202230000")), Point(b), Point(a)}
        << RetentionRule{0, 2, 0, 0} << QStringList{QStringLiteral("20261202230000"), a};
    // Month 13 and day 99 make no date, though the stamp has the right length. As a string it
    // sorts above the real ones and so comes first in the plan, yet it doesn't take the single
    // place: `b` does, and `a` goes.
    QTest::newRow("a stamp that is no date is unreadable")
        << QList<RetainedPoint>{Point(QStringLiteral("20261399020000")), Point(a), Point(b)}
        << RetentionRule{1, 0, 0, 0} << QStringList{QStringLiteral("20261399020000"), b};
    // 28 December 2026 is a Monday: the week before it ends on Sunday the 27th.
    QTest::newRow("an ISO week across the year's end")
        << QList<RetainedPoint>{Point(QStringLiteral("20270102020000")),
                                Point(QStringLiteral("20261228020000")),
                                Point(QStringLiteral("20261227020000")),
                                Point(QStringLiteral("20261221020000"))}
        << RetentionRule{0, 0, 2, 0}
        << QStringList{QStringLiteral("20270102020000"), QStringLiteral("20261227020000")};
    // The three months are January 2027, December and November 2026, so October's point goes.
    // Counting by month number within one year would miss the step from 1 to 12.
    QTest::newRow("months across the year's end")
        << QList<RetainedPoint>{Point(QStringLiteral("20270103020000")),
                                Point(QStringLiteral("20261231020000")),
                                Point(QStringLiteral("20261130020000")),
                                Point(QStringLiteral("20261031020000"))}
        << RetentionRule{0, 0, 0, 3}
        << QStringList{QStringLiteral("20270103020000"), QStringLiteral("20261231020000"),
                       QStringLiteral("20261130020000")};
}

void RetentionRuleTest::SmallHistories()
{
    // The expected list is compared as it stands, without sorting, so these rows check the order
    // of the plan too.
    QFETCH(QList<RetainedPoint>, points);
    QFETCH(RetentionRule, rule);
    QFETCH(QStringList, kept);
    QCOMPARE(Kept(PlanRetention(points, rule, kLateRun)), kept);
}

void RetentionRuleTest::LastCopiesScopesAndTime_data()
{
    QTest::addColumn<QList<RetainedPoint>>("points");
    QTest::addColumn<RetentionRule>("rule");
    QTest::addColumn<RetentionRun>("run");
    QTest::addColumn<QStringList>("kept");
    // One time point's reasons and the tables named for it.
    QTest::addColumn<QString>("probe");
    // The probed point's whole set of flags, not just one to look for: an extra reason fails the
    // row as well.
    QTest::addColumn<int>("reasons");
    // The tables for whose sake the probed point stays. The list is empty unless kRetainOnlyCopy
    // is among the expected reasons.
    QTest::addColumn<QStringList>("lacking");

    const QString a = QStringLiteral("20261201020000");
    const QString b = QStringLiteral("20261202020000");
    const QString c = QStringLiteral("20261203020000");
    const QString d = QStringLiteral("20261204020000");
    const QString e = QStringLiteral("20261205020000");
    const RetentionRule keep1{1, 0, 0, 0};
    // A run is given as its clock, the stamp of its own time point, and its scope. Here clock and
    // own point are both `e`, which therefore is not in the future.
    const RetentionRun wholeRun{e, e, kWhole};
    const RetentionRun userRun{e, e, kUserOnly};
    // A dry run writes no time point, so its own stamp is empty and kRetainThisRun can't apply to
    // any entry. Its clock is later than `a` to `e`.
    const RetentionRun dryRun{QStringLiteral("20261218000000"), QString(), kUnknown};
    const QStringList none;

    // A table dropped since: the last time point that holds it stays, naming it.
    QTest::newRow("last copy of a dropped table stays")
        << QList<RetainedPoint>{Holding(a, kUserDept), Holding(b, kUserDept), Holding(e, kUser)} << keep1
        << wholeRun << QStringList{e, b} << b << int(kRetainOnlyCopy) << QStringList{QStringLiteral("dept")};
    // `a` failed and is older than the complete `e`, which alone would let it go. It stays because
    // `e` holds only `user`, so `dept` would be lost with it.
    QTest::newRow("an incomplete run's last copy stays as well")
        << QList<RetainedPoint>{Holding(a, kUserDept, kWhole, State::Incomplete), Holding(e, kUser)} << keep1
        << wholeRun << QStringList{e, a} << a << int(kRetainOnlyCopy) << QStringList{QStringLiteral("dept")};
    // A run that saved no table neither counts nor stands for an older one.
    QTest::newRow("a time point holding no table is never the newest complete")
        << QList<RetainedPoint>{Holding(a, kUser), Holding(e, {})} << keep1 << wholeRun << QStringList{e, a}
        << a << int(kRetainNewest | kRetainLast) << none;
    // `a` has no table that could be lost, so being complete doesn't help it, and `e` takes the
    // single place.
    QTest::newRow("a time point holding no table goes behind a newer complete one")
        << QList<RetainedPoint>{Holding(a, {}), Holding(e, kUser)} << keep1 << wholeRun << QStringList{e} << a
        << int(kRetainNone) << none;
    // Nightly whole-database runs beside an hourly run of one table.
    const QList<RetainedPoint> mixed{Holding(a, kUserDept), Holding(b, kUserDept),
                                     Holding(c, kUser, kUserOnly), Holding(d, kUser, kUserOnly),
                                     Holding(e, kUser, kUserOnly)};
    // Of the runs of `user` alone, `e` takes the place and `c` and `d` go. The two whole-database
    // points have another scope and stay, although `e` is newer than both.
    QTest::newRow("a subset run never deletes the whole-database ones")
        << mixed << keep1 << userRun << QStringList{e, b, a} << a << int(kRetainOtherScope) << none;
    // The same history seen from the other side: the run's own point is `b`, which holds all that
    // `a` holds, so `a` goes. `c`, `d` and `e` are newer than `b` but don't count as its
    // successors.
    QTest::newRow("a whole-database run never deletes the subset ones")
        << mixed << keep1 << RetentionRun{e, b, kWhole} << QStringList{e, d, c, b} << b
        << int(kRetainNewest | kRetainLast | kRetainThisRun) << none;
    // All three lists name the same set, `user` and `dept`. If order or repeats mattered, `a`
    // would stay with kRetainOtherScope instead of going behind `e`.
    QTest::newRow("the list's order and repeats make no other scope")
        << QList<RetainedPoint>{Holding(a, kUser, {ManifestScope::Kind::Tables, {"dept", "user"}}),
                                Holding(e, kUser, {ManifestScope::Kind::Tables, {"user", "dept", "user"}})}
        << keep1 << RetentionRun{e, e, {ManifestScope::Kind::Tables, {"user", "dept"}}} << QStringList{e} << a
        << int(kRetainNone) << none;
    // Manifests without a scope: only a time point of the run's scope stands for them.
    const QList<RetainedPoint> unscoped{Holding(a, kUserDept, kUnknown), Holding(b, kUser, kUnknown),
                                        Holding(c, kUser, kUnknown), Holding(e, kUser, kUserOnly)};
    // `e` has the run's scope and holds `user`, so `b` and `c`, which hold nothing else, go. `a`
    // also holds `dept`, which `e` lacks, so it stays and names that table.
    QTest::newRow("unknown scope: goes behind the run's when it holds all its tables")
        << unscoped << keep1 << userRun << QStringList{e, a} << a << int(kRetainOnlyCopy)
        << QStringList{QStringLiteral("dept")};
    // The run saves the whole database, but no point here has that scope, `e` being a subset one.
    // `b` holds the same table as `a`, yet its own scope is unknown, so it can't replace `a`, and
    // both stay.
    QTest::newRow("unknown scope: never stood for by another unknown one")
        << QList<RetainedPoint>{Holding(a, kUser, kUnknown), Holding(b, kUser, kUnknown),
                                Holding(e, kUser, kUserOnly)}
        << RetentionRule{1, 0, 0, 0} << RetentionRun{e, e, kWhole} << QStringList{e, b, a} << a
        << int(kRetainOnlyCopy) << QStringList{QStringLiteral("user")};
    // The dry run plans every scope; an unknown one goes only when every plan lets it go.
    const QString older = QStringLiteral("20261130020000");
    // The whole-database plan keeps `b` and the subset plan keeps `e`. Both hold `user`, the one
    // table of the older unscoped point, so neither plan needs that point and it goes.
    QTest::newRow("dry run: each scope on its own")
        << mixed + QList<RetainedPoint>{Holding(older, kUser, kUnknown)} << keep1 << dryRun
        << QStringList{e, b} << older << int(kRetainNone) << none;
    // The subset runs' plan keeps it: none of theirs holds `dept`.
    QTest::newRow("dry run: an unknown one that one plan keeps stays")
        << mixed + QList<RetainedPoint>{Holding(older, kUserDept, kUnknown)} << keep1 << dryRun
        << QStringList{e, b, older} << older << int(kRetainOnlyCopy) << QStringList{QStringLiteral("dept")};
    // With no known scope anywhere, the unscoped points are compared with one another and `b`
    // replaces `a`. That is the opposite of a run with a known scope, where one unknown point
    // never replaces another.
    QTest::newRow("dry run: a folder of unscoped manifests is one plan")
        << QList<RetainedPoint>{Holding(a, kUser, kUnknown), Holding(b, kUser, kUnknown)} << keep1 << dryRun
        << QStringList{b} << a << int(kRetainNone) << none;
    // A clock once ahead: the stamp in the future stays and anchors nothing.
    const QString future = QStringLiteral("20300101000000");
    // The run's clock is 5 December 2026, so the 2030 stamp is later than now. If it took the
    // single place, `e` would no longer be the newest.
    QTest::newRow("a stamp in the future is no newest")
        << QList<RetainedPoint>{Holding(future, kUser), Holding(a, kUser), Holding(e, kUser)} << keep1
        << wholeRun << QStringList{future, e} << future << int(kRetainFuture) << none;
    // Counted from `e`, the two days are 5 and 4 December, and `c` goes. Had the 2030 stamp filled
    // one of them, `d` would go too. `e` lacks kRetainLast because the rule asks for no last
    // points.
    QTest::newRow("the periods count from the run, not from the future")
        << QList<RetainedPoint>{Holding(future, kUser), Holding(d, kUser), Holding(c, kUser),
                                Holding(e, kUser)}
        << RetentionRule{0, 2, 0, 0} << wholeRun << QStringList{future, e, d} << e
        << int(kRetainNewest | kRetainDay | kRetainThisRun) << none;
    // The point of 03:00 is before the run's clock of 04:00, so it is not in the future and takes
    // the single place. `e` would go behind it, were it not the point this very run wrote.
    QTest::newRow("the run's own time point stays behind a later run of another task")
        << QList<RetainedPoint>{Holding(QStringLiteral("20261205030000"), kUserDept), Holding(e, kUser)}
        << keep1 << RetentionRun{QStringLiteral("20261205040000"), e, kWhole}
        << QStringList{QStringLiteral("20261205030000"), e} << e << int(kRetainThisRun) << none;
}

void RetentionRuleTest::LastCopiesScopesAndTime()
{
    QFETCH(QList<RetainedPoint>, points);
    QFETCH(RetentionRule, rule);
    QFETCH(RetentionRun, run);
    QFETCH(QStringList, kept);
    QFETCH(QString, probe);
    QFETCH(int, reasons);
    QFETCH(QStringList, lacking);
    const RetentionPlan plan = PlanRetention(points, rule, run);
    QCOMPARE(Kept(plan), kept);
    // `lacking` belongs to the entry and ReasonsOf doesn't return it, so the probed entry is
    // looked up here once more.
    for (const RetentionPlan::Entry& entry : plan.entries)
        if (entry.point.stamp == probe) {
            QCOMPARE(entry.reasons, reasons);
            QCOMPARE(entry.lacking, lacking);
        }
    // If the plan doesn't hold the probed stamp, the loop above compares nothing and would pass.
    // ReasonsOf then answers -1, which fails here.
    QCOMPARE(ReasonsOf(plan, probe), reasons);
}

// Supplies main() with a QCoreApplication, so the test needs no display. The moc output is
// included below because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_GUILESS_MAIN(RetentionRuleTest)
#include "test_retention_rule.moc"
