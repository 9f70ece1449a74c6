#pragma once
// CRC-64: reflected (least significant bit first), polynomial constant 0xA17870F5D4F51B49, no inversion
// before or after, so calls chain: Crc64Update(b, nb, Crc64Update(a, na, 0)) equals the CRC of a then b.
// Check values from 0: "123456789" gives 0xE51BB882A057C05B, any run of zero bytes gives 0.
#include <cstdint>

// Folds length bytes of data (length >= 0) into crc and returns the new state. Any thread may call it.
std::uint64_t Crc64Update(const void* data, std::int32_t length, std::uint64_t crc);

// The same values with one table lookup a byte: the reference for tests and the benchmark.
std::uint64_t Crc64UpdateBytewise(const void* data, std::int32_t length, std::uint64_t crc);

// The same values with sixteen table lookups at a time and no carry-less multiplication: the path
// taken on processors without it (Crc64Update picks it there), exposed for tests and the benchmark.
std::uint64_t Crc64UpdateTable(const void* data, std::int32_t length, std::uint64_t crc);

// Entry i of the byte table (entry 128 is the polynomial constant itself).
std::uint64_t Crc64TableEntry(std::uint8_t index);
