// What the engine request builders share: the common start of a request
// (wait while the block is busy, clear the argument fields, name the
// request), the size rules, and a short-lived area that a builder hands to
// the engine and releases on every path after the call.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

// Waits while a request is inside the engine on this block.
void ciWaitIdle(RB* rb);

// Steps 1-3 of every builder: wait, clear, set the request code.
inline void ciBegin(RB* rb, int code) {
    ciWaitIdle(rb);
    ciClearArgs(rb);
    rb->code = code;
}

// Ends a builder's request without an engine call with code in the status.
inline int ciRefuse(RB* rb, int code) {
    rb->status = code;
    return code;
}

inline void ciPutTable(RB* rb, const CiTableId* t) {
    if (t == nullptr) return;
    rb->oidTb = t->oid;
    std::memcpy(rb->verTb, t->ver, sizeof rb->verTb);
}
inline void ciGetTable(const RB* rb, CiTableId* t) {
    if (t == nullptr) return;
    t->oid = rb->oidTb;
    std::memcpy(t->ver, rb->verTb, sizeof t->ver);
}
inline void ciPutOid(OID* field, const OID* v) {
    if (v != nullptr) *field = *v;
}
inline void ciPut8(std::uint8_t* field, const OID* v) {
    if (v != nullptr) std::memcpy(field, v, 8);
}
template <typename T>
inline void ciOut(T* out, T value) {
    if (out != nullptr) *out = value;
}

// 2 x a x b (or 8 x a) as a size, or -1 when it does not fit 32 bits.
inline std::int64_t ciSize(std::int64_t unit, std::int64_t a, std::int64_t b = 1) {
    const std::int64_t n = unit * a * b;
    return (n < 0 || n > INT32_MAX) ? -1 : n;
}

// A short-lived area from the standard allocator, released with its owner.
class CiScratch {
public:
    CiScratch() = default;
    ~CiScratch() { release(); }
    CiScratch(const CiScratch&) = delete;
    CiScratch& operator=(const CiScratch&) = delete;
    // 0, or 10105 when the area cannot be had (or its size is no size).
    int take(std::int64_t size) {
        if (size <= 0 || size > INT32_MAX) return ERR_OUT_OF_MEM;
        void* p = nullptr;
        const int rc = utMalloc(static_cast<std::size_t>(size), &p);
        if (rc != 0) return rc;
        std::memset(p, 0, static_cast<std::size_t>(size));
        p_ = p;
        return 0;
    }
    void* get() const { return p_; }
    void release() {
        if (p_ != nullptr) utFree(p_);
        p_ = nullptr;
    }

private:
    void* p_ = nullptr;
};

// Gives the engine a column-directory area of size bytes when the caller
// gave none; 0 or 10105 (in the status too).
int ciScratchDirectory(RB* rb, CiScratch* s, std::int64_t size);

// The gate, then the pointer fields that named a builder's own areas are
// forgotten so that none outlives the builder.
void ciCallForgetting(RB* rb, const void* own1, const void* own2 = nullptr);
