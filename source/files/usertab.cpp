/* usertab: the compiled-in user tables and their lookup by name. The list is
 * fixed per unit and read-only, so lookups are safe from any thread. */
#include "usertab.h"

#include <cstdio>
#include <cstring>

#include "kxruntime.h"

namespace {

constexpr double kTestTable1[] = {0, 0, 1, 1, 2, 4, 3, 9, 4, 16, 5, 25};
constexpr double kTestTable2[] = {0, 0, 0, 1, 2, 0.5, 2, 4, 1, 3, 6, 1.5};
constexpr double kTestTable3[] = {0, 0, 2, 4, 0, 0, 5, 15, 1, 3, 10, 20, 2, 6, 15, 25};

constexpr UserTable tableDef[] = {
    {"TestTable_1", kTestTable1, 1, 6, 2},
    {"TestTable_2", kTestTable2, 1, 4, 3},
    {"TestTable_3", kTestTable3, 2, 4, 4},
};
constexpr int kTableCount = static_cast<int>(sizeof tableDef / sizeof tableDef[0]);

static_assert(sizeof kTestTable1 / sizeof(double) == 6 * 2, "TestTable_1 is 6 x 2");
static_assert(sizeof kTestTable2 / sizeof(double) == 4 * 3, "TestTable_2 is 4 x 3");
static_assert(sizeof kTestTable3 / sizeof(double) == 4 * 4, "TestTable_3 is 4 x 4");

constexpr int kMessageSize = 512;

/* Formats one of the two messages around a table name. A name too long for the
 * buffer is cut, not the text after it, so the message keeps its tail. */
void raiseWithName(const char* head, const char* tail, const char* name)
{
    char buffer[kMessageSize];
    int room = kMessageSize - 1 - static_cast<int>(std::strlen(head) + std::strlen(tail));
    if (room < 0) room = 0;
    std::snprintf(buffer, sizeof buffer, "%s%.*s%s", head, room, name ? name : "", tail);
    CorvsimError(buffer);
}

}  // namespace

extern "C" int userTabFindName(const UserTable* list, int count, const char* tableName)
{
    if (list && tableName) {
        for (int k = 0; k < count; ++k) {
            if (std::strcmp(list[k].name, tableName) == 0) return k;
        }
    }
    raiseWithName("The table matrix \"",
                  "\" was not found in the user\nsupplied function \"usertab\" on file "
                  "\"usertab\".\n",
                  tableName);
    return -1; /* not reached */
}

extern "C" int usertab(char* tableName, int dimension, int* sizes, int* colWise, double** data)
{
    int k = userTabFindName(tableDef, kTableCount, tableName);
    if (k < 0 || k >= kTableCount) return 1; /* not reached: the lookup raises */
    const UserTable& entry = tableDef[k];
    if (entry.dimension != dimension) {
        char head[64];
        std::snprintf(head, sizeof head, "%dD-interpolation required for %dD-table \"", dimension,
                      entry.dimension);
        raiseWithName(head, "\"\n", tableName);
    }
    /* The callers' interface has no const; the data stay read-only. */
    if (data) *data = const_cast<double*>(entry.data);
    if (colWise) *colWise = 0;
    if (sizes) {
        sizes[0] = entry.rows;
        sizes[1] = entry.columns;
    }
    return 0;
}
