// The repair panel and the worker thread that runs its batches.
#pragma once

#include "pdf_repair_panel.h"
#include "pdf_repair_worker.h"
