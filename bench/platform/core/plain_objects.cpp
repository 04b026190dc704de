/*
 * Keeps the baseline's update and its factory outside the benchmark's translation unit.
 */
#include "plain_objects.h"

#include <benchmark/benchmark.h>

void Plain::Update() { benchmark::ClobberMemory(); }

std::unique_ptr<Plain> MakePlain() { return std::make_unique<Plain>(); }
