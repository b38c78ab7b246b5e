// Parse nodes: the tree the grammar builds for one statement, and the
// constructors its actions call. Every node comes zero-filled from the
// command level of the session's heap under the statement's mark and goes
// with the statement; nodes are never freed one by one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct SCMD;

constexpr int PN_PAYLOAD = 128;       // bytes of a node's payload
constexpr int PN_MAX_CHILDREN = 6;    // child slots of an interior node
constexpr int PN_NAME_MAX = 127;      // characters a name leaf keeps

// A parse node. class 2-7: interior node with class - 1 child slots (6 also
// marks a query root whose fifth slot holds its FOR UPDATE value); 1 and
// 8-18: a leaf of that token class. kind: a token number or the kind an
// action chose. Lists are chains through next, and only through next.
struct pn_t {
    std::int32_t cls;
    std::int32_t kind;
    std::int32_t position;    // start of the token current when the node was made; 0 for interior nodes
    std::int32_t length;      // payload length of a leaf; 0 for interior nodes
    pn_t* next;
    alignas(8) unsigned char payload[PN_PAYLOAD];
};

// The payload, which for a string or hexadecimal leaf runs past PN_PAYLOAD
// by the literal's length.
inline unsigned char* pnBytes(pn_t* n) {
    return reinterpret_cast<unsigned char*>(n) + offsetof(pn_t, payload);
}
inline const unsigned char* pnBytes(const pn_t* n) {
    return reinterpret_cast<const unsigned char*>(n) + offsetof(pn_t, payload);
}

// Child slot i (0-5) of an interior node.
inline pn_t* pnChild(const pn_t* n, int i) {
    pn_t* c;
    std::memcpy(&c, pnBytes(n) + sizeof(pn_t*) * static_cast<std::size_t>(i), sizeof c);
    return c;
}
inline void pnSetChild(pn_t* n, int i, pn_t* c) {
    std::memcpy(pnBytes(n) + sizeof(pn_t*) * static_cast<std::size_t>(i), &c, sizeof c);
}

// Text of a name, string or captured-text leaf (zero-terminated).
inline const char* pnText(const pn_t* n) { return reinterpret_cast<const char*>(pnBytes(n)); }

// Integer, date and time leaves.
inline std::int32_t pnInt(const pn_t* n) {
    std::int32_t v;
    std::memcpy(&v, pnBytes(n), sizeof v);
    return v;
}
inline void pnSetInt(pn_t* n, std::int32_t v) { std::memcpy(pnBytes(n), &v, sizeof v); }

// Floating-point leaves.
inline double pnDouble(const pn_t* n) {
    double v;
    std::memcpy(&v, pnBytes(n), sizeof v);
    return v;
}
inline void pnSetDouble(pn_t* n, double v) { std::memcpy(pnBytes(n), &v, sizeof v); }

// Decimal leaves: the scale, then length bytes of sign and digits.
inline std::int16_t pnDecScale(const pn_t* n) {
    std::int16_t v;
    std::memcpy(&v, pnBytes(n), sizeof v);
    return v;
}
inline char* pnDecText(pn_t* n) { return reinterpret_cast<char*>(pnBytes(n) + 2); }
inline const char* pnDecText(const pn_t* n) { return reinterpret_cast<const char*>(pnBytes(n) + 2); }

// Allocates a node with extra bytes beyond the payload: class cls, kind the
// current token, position the current token's start, length extra. Records
// 5001 (ERR_OUT_OF_MEMORY) with the heap's code as first value and raises it
// when the heap is exhausted.
void lxAlloc(SCMD* stmt, pn_t** out, std::int32_t extra, std::int32_t cls);

// An interior node of kind with the first n of count children (n = 1-6),
// class n + 1. Any other n writes "lxNode: unknown node number" to the trace
// and leaves the class 0.
pn_t* lxNodeV(SCMD* stmt, int n, std::int32_t kind, pn_t* const* children, int count);

template <typename... C>
pn_t* lxNode(SCMD* stmt, int n, std::int32_t kind, C... children) {
    pn_t* list[] = {static_cast<pn_t*>(children)..., nullptr};
    return lxNodeV(stmt, n, kind, list, static_cast<int>(sizeof...(children)));
}

// Links item behind the last element of list; returns the list (item when
// the list is empty).
pn_t* lxAppend(SCMD* stmt, pn_t* list, pn_t* item);

// For the list e1 ... ek: the comparisons opKind(left, ei), joined right-nested
// by joinKind: op1, join(op1, op2), join(op1, join(op2, ... opk)). The left
// operand is shared; the list's elements become single operands.
pn_t* lxChainCompare(SCMD* stmt, std::int32_t joinKind, std::int32_t opKind, pn_t* left, pn_t* list);

// The statement text from the capture start through the current token's end
// (lxCaptureText) or the previous token's end (lxCaptureTextBefore), cut to
// max characters unless max is -1, as a leaf of class cls; closes the
// capture and returns node kind(node, leaf).
pn_t* lxCaptureText(SCMD* stmt, pn_t* node, std::int32_t max, std::int32_t cls, std::int32_t kind);
pn_t* lxCaptureTextBefore(SCMD* stmt, pn_t* node, std::int32_t max, std::int32_t cls, std::int32_t kind);

// The heading of a select item written without AS: its source text through
// the previous token's end, a leading double quote dropped together with a
// closing one, cut to 18 characters, as a name leaf. Closes the capture.
pn_t* lxSelectHeading(SCMD* stmt);

// A string leaf (kind 439, class 9) holding a qualified name written as a
// file name: name, or owner "." name, cut to 127 characters.
pn_t* lxFileNameLeaf(SCMD* stmt, const pn_t* qualifiedName);

// Turns the NOT leaf (or "!") into a one-child node over node; returns it.
pn_t* lxNotWrap(pn_t* notLeaf, pn_t* node);

// Fills an operator leaf's two slots; returns the operator.
pn_t* lxOperator(pn_t* op, pn_t* left, pn_t* right);

// Negates a number leaf written after "-": integers and doubles in place, a
// decimal's sign becomes "-".
pn_t* lxNegate(pn_t* number);
