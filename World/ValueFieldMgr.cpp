#include "World/ValueFieldMgr.h"

constinit ValueFieldMgr gValueFieldMgr;
