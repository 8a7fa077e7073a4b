/* exchanger: the thermal model of the plate-fin heat exchangers in the
 * derivative section. Each stream crosses two wall cells; in each cell it
 * relaxes towards the wall temperature with the factor exp(-ntu), its middle
 * temperature lies between the cells, and the flow direction of each side
 * (relations on dph and dpc, decided at events) decides which cell the
 * stream meets first. The steps are separate calls because the parts
 * interleave them with the relations in a fixed order. */
#ifndef BRISA_EXCHANGER_H
#define BRISA_EXCHANGER_H

#include "families.h"

namespace brisa {

struct ExchangerRecord {
    const char* path;
    /* X */
    int mh, mc, Thut, Tcut, Twh, Twc, hah, hac, Tmh, Tmc, Reh, Rec;
    /* W */
    int dph, dpc, Th1, Th2, Tc1, Tc2, Cph, Cpc, MCph, Thin, Tcin, ntuh, ntuc;
    int ThutClc, TcutClc, TmhClc, TmcClc, qhh, qhc, qcc, qch;
    int hahClc, hacClc, mhClc, mcClc, RehClc, RecClc;
    int relH, relC; /* "dph >= 0", "dpc >= 0" */
    const char* relHText;
    const char* crossHText;
    const char* relCText;
    const char* crossCText;
};

#define BRISA_EXCHANGER_RELATIONS(P)                                                           \
    P ".dph >= 0", "(" P ".dph)-(0)", P ".dpc >= 0", "(" P ".dpc)-(0)"

/* ntuc = hac/(2|mc|Cpc), ntuh = hah/(2|mh|Cph). */
void exchangerNtuCold(const ExchangerRecord& x, const Eval& e);
void exchangerNtuHot(const ExchangerRecord& x, const Eval& e);
/* TcutClc and der(Tcut); Tcin; TmcClc and der(Tmc). */
void exchangerTcut(const ExchangerRecord& x, const Eval& e);
void exchangerTcin(const ExchangerRecord& x, const Eval& e);
void exchangerTmc(const ExchangerRecord& x, const Eval& e);
/* Thin; ThutClc and der(Thut); TmhClc and der(Tmh). */
void exchangerThin(const ExchangerRecord& x, const Eval& e);
void exchangerThut(const ExchangerRecord& x, const Eval& e);
void exchangerTmh(const ExchangerRecord& x, const Eval& e);
/* The heat flows into the cold-end cell (qhc, qcc) and the hot-end cell
 * (qhh, qch), and the two wall temperatures. */
void exchangerQhc(const ExchangerRecord& x, const Eval& e);
void exchangerQcc(const ExchangerRecord& x, const Eval& e);
void exchangerQhh(const ExchangerRecord& x, const Eval& e);
void exchangerQch(const ExchangerRecord& x, const Eval& e);
void exchangerTwc(const ExchangerRecord& x, const Eval& e);
void exchangerTwh(const ExchangerRecord& x, const Eval& e);
/* Lags of the film coefficients, flows and Reynolds numbers. */
void exchangerLagHah(const ExchangerRecord& x, const Eval& e);
void exchangerLagHac(const ExchangerRecord& x, const Eval& e);
void exchangerLagMh(const ExchangerRecord& x, const Eval& e);
void exchangerLagMc(const ExchangerRecord& x, const Eval& e);
void exchangerLagReh(const ExchangerRecord& x, const Eval& e);
void exchangerLagRec(const ExchangerRecord& x, const Eval& e);

/* The whole thermal sequence from ntuc to der(Tmh), in the model's order. */
void exchangerThermal(const ExchangerRecord& x, const Eval& e);

inline constexpr ExchangerRecord kCondenserThermal = {
    "ECS.pack.Condenser",
    348, 349, 350, 351, 356, 357, 360, 361, 362, 363, 358, 359,
    1511, 1512, 1507, 1513, 1508, 1514, 1538, 1539, 1542, 1544, 1545, 1536, 1537,
    1515, 1516, 1546, 1547, 1548, 1549, 1550, 1551,
    1534, 1535, 1523, 1524, 1521, 1522,
    194, 193, BRISA_EXCHANGER_RELATIONS("ECS.pack.Condenser")};

inline constexpr ExchangerRecord kPackHexThermal = {
    "ECS.pack.HEX",
    327, 328, 329, 330, 335, 336, 339, 340, 341, 342, 337, 338,
    1423, 1424, 1419, 1425, 1420, 1426, 1450, 1451, 1454, 1456, 1457, 1448, 1449,
    1427, 1428, 1458, 1459, 1460, 1461, 1462, 1463,
    1446, 1447, 1435, 1436, 1433, 1434,
    211, 210, BRISA_EXCHANGER_RELATIONS("ECS.pack.HEX")};

inline constexpr ExchangerRecord kPhexThermal = {
    "ECS.pHEX.hexPFA2A",
    232, 233, 234, 235, 240, 241, 244, 245, 246, 247, 242, 243,
    1026, 1027, 1022, 1028, 1023, 1029, 1053, 1054, 1057, 1059, 1060, 1051, 1052,
    1030, 1031, 1061, 1062, 1063, 1064, 1065, 1066,
    1049, 1050, 1038, 1039, 1036, 1037,
    242, 241, BRISA_EXCHANGER_RELATIONS("ECS.pHEX.hexPFA2A")};

/* The output figures of the level-3 section: effectiveness (Thin -
 * Thut)/(0.1 + Thin - Tcin), the hot and the cold heat flow and their mean. */
struct ExchangerFigures {
    const char* path;
    int effectiveness, hot, cold, mean; /* W */
    int Thin, Tcin, qhh, qhc, qcc, qch; /* W */
    int Thut;                           /* X */
};
void exchangerFigures(const ExchangerFigures& x, const Eval& e);

/* In the order the level-3 section evaluates them. */
inline constexpr ExchangerFigures kExchangerFigures[] = {
    {"ECS.sHEX.hexPFA2A", 431, 434, 435, 450, 469, 470, 473, 474, 475, 476, 89},
    {"ECS.pHEX.hexPFA2A", 1021, 1024, 1025, 1040, 1059, 1060, 1063, 1064, 1065, 1066, 234},
    {"ECS.pack.HEX", 1418, 1421, 1422, 1437, 1456, 1457, 1460, 1461, 1462, 1463, 329},
    {"ECS.pack.Condenser", 1506, 1509, 1510, 1525, 1544, 1545, 1548, 1549, 1550, 1551, 350},
};

}  // namespace brisa

#endif /* BRISA_EXCHANGER_H */
