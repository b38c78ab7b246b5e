// Binding host values and outer columns into compiled predicates.
#include "sql/ex/expbind.h"

#include "ut/src/uterrno.h"

const std::uint16_t SdtKindTable[16] = {0x2000, 0x0000, 0x1000, 0x1000, 0x3000, 0x6000, 0x4000, 0x6000,
                                        0x2000, 0x0000, 0x5000, 0x5000, 0x2000, 0xF000, 0x5000, 0x2000};

ExParamArea exParamsOf(const SCMD* stmt) {
    const ExecRecord* r = stmt != nullptr ? stmt->execRecord : nullptr;
    if (r == nullptr || r->params == nullptr || r->paramsLength <= 0) return ExParamArea{nullptr, 0};
    return ExParamArea{static_cast<const unsigned char*>(r->params), r->paramsLength};
}

int exBindPredHosts(void**, const ExParamArea&, const SourceTable*, Heap*, HeapCmdList**) { return ERR_SQL_INTERNAL; }

int exGrowPredBlock(PredBlock**, int, Heap*, HeapCmdList**) { return ERR_SQL_INTERNAL; }
