/*
 * Works out how many dump streams share a snapshot and which table indexes each gets, from counts
 * and sizes alone.
 */
#include "StreamPlan.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace qmbackup {

int SnapshotStreamCount(int cores, qsizetype tables)
{
    const int wanted = std::clamp(cores, 2, kMaxSnapshotStreams);
    // The table count wins over the minimum of two: 1 core and 1 table give 1 stream, no tables
    // give 0.
    return int(std::min<qsizetype>(wanted, std::max<qsizetype>(tables, 0)));
}

QList<QList<qsizetype>> SpreadBySize(const QList<qint64>& sizes, int streams)
{
    QList<QList<qsizetype>> plan(std::max(streams, 0));
    if (plan.isEmpty())
        return plan;
    std::vector<qsizetype> order(size_t(sizes.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Largest first; equal sizes keep table order, so the plan is the same on every run.
    std::stable_sort(order.begin(), order.end(),
                     [&sizes](qsizetype a, qsizetype b) { return sizes.at(a) > sizes.at(b); });
    std::vector<qint64> load(size_t(plan.size()), 0);
    for (const qsizetype table : order) {
        // A tie goes to the first stream. Sizes 0, 0 and 1 MiB over two streams: index 2 fills
        // stream 0, then 0 and 1 both land on stream 1.
        const auto lightest = std::min_element(load.begin(), load.end());
        *lightest += std::max<qint64>(sizes.at(table), 0) + kTableCostBytes;
        plan[lightest - load.begin()].append(table);
    }
    for (QList<qsizetype>& stream : plan)
        std::sort(stream.begin(), stream.end());
    return plan;
}

} // namespace qmbackup
