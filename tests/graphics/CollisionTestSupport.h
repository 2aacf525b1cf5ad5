// Loading writer-made collision images in tests.
#pragma once

#include "Framework/ResourceImage.h"
#include "graphics/KDTree.h"
#include "graphics/TriSoup.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/KDTreeProbe.h"

#include <cstring>
#include <memory>

namespace collisiontest {

inline ResourceImage imageOf(const testsupport::Bytes& bytes)
{
    PartBuffer buffer(allocPartBuffer(uint32_t(bytes.size())));
    if (!bytes.empty())
        std::memcpy(buffer.get(), bytes.data(), bytes.size());
    return ResourceImage(std::move(buffer), uint32_t(bytes.size()));
}

// The tree over a copy of the bytes, or null when it does not load.
inline std::unique_ptr<KDTree> loadTree(const testsupport::Bytes& bytes)
{
    std::unique_ptr<KDTree> tree(KDTree::constructInPlace(imageOf(bytes)));
    if (tree)
        tree->unlinkDynamic();
    return tree;
}

inline std::unique_ptr<TriSoup> loadSoup(const testsupport::Bytes& bytes)
{
    std::unique_ptr<TriSoup> soup(TriSoup::constructInPlace(imageOf(bytes)));
    if (soup)
        soup->unlinkDynamic();
    return soup;
}

} // namespace collisiontest
