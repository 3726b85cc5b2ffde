#include "snapshots/SnapshotBase.h"

SnapshotBase::~SnapshotBase() = default;
