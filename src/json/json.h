#pragma once

// The program's JSON: generic values, the reader, the two writers and the records engine.
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"
