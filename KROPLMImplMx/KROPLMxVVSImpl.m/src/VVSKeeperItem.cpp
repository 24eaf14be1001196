#include "VVSKeeperItem.h"

VVSKeeperItem::VVSKeeperItem() : _started(1) {}

// Members go in reverse order: the sources, then the targets, then the base.
VVSKeeperItem::~VVSKeeperItem() = default;
