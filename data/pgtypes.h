#pragma once

// The type OIDs of PostgreSQL's built-in types that the client sends or
// reads (pg_type.oid: the same on every server). For data/ only.

namespace kavrel::data::pgtype {

inline constexpr unsigned int unknown = 0; // the type of a quoted literal
inline constexpr unsigned int boolean = 16;
inline constexpr unsigned int bytea = 17;
inline constexpr unsigned int int8 = 20;
inline constexpr unsigned int int2 = 21;
inline constexpr unsigned int int4 = 23;
inline constexpr unsigned int regproc = 24;
inline constexpr unsigned int oid = 26;
inline constexpr unsigned int xid = 28;
inline constexpr unsigned int cid = 29;
inline constexpr unsigned int float4 = 700;
inline constexpr unsigned int float8 = 701;
inline constexpr unsigned int date = 1082;
inline constexpr unsigned int time = 1083;
inline constexpr unsigned int timestamp = 1114;
inline constexpr unsigned int timestamptz = 1184;
inline constexpr unsigned int timetz = 1266;
inline constexpr unsigned int numeric = 1700;

} // namespace kavrel::data::pgtype
