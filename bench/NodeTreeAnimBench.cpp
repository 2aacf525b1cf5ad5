// Times per-node sampling of a 60-node animation with 15-bit keys (channel walk, key
// search, key decoding, exact slerp) against glm's slerp and mix of the same keys already
// decoded and bracketed: the floor of the work. Prints the ratio (engine time / glm time).
#include "graphics/KeyInterpAnimTempl.h"
#include "graphics/NodeTree.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kNodes = 60;
constexpr int kKeys = 24;
constexpr int kPhases = 64;

struct Fixture {
    std::unique_ptr<NodeTree> tree;
    std::unique_ptr<NodeTreeAnim> anim;
    // Per phase and node, the bracketing keys decoded and the fraction between them.
    struct Bracket {
        glm::quat q0, q1;
        glm::vec3 p0, p1;
        float f;
    };
    std::vector<Bracket> brackets;
    std::vector<float> phases;
};

const Fixture& fixture()
{
    static const Fixture f = [] {
        Fixture out;
        std::mt19937 engine(5);
        std::uniform_real_distribution<float> angle(-1.2f, 1.2f), coordinate(-2.0f, 2.0f);
        testsupport::NodeTreeWriter tree;
        testsupport::KeyedAnimWriter anim;
        anim.flags.assign(kNodes, 3);
        for (int node = 0; node < kNodes; ++node) {
            tree.addNode("bone" + std::to_string(node), node == 0 ? -1 : (node - 1) / 2);
            testsupport::KeyedAnimWriter::RotationChannel r;
            testsupport::KeyedAnimWriter::PositionChannel p;
            r.node = p.node = uint32_t(node);
            Quat previous;
            for (int k = 0; k < kKeys; ++k) {
                const uint32_t time = k == kKeys - 1 ? 0x7FFF : uint32_t(k * 0x7FFF / (kKeys - 1));
                Quat q;
                q.setAxisAngle(Point3(0.6f, 0.0f, 0.8f), angle(engine));
                if (q.dot(previous) < 0)
                    q.negate();  // stored sign-consistent
                previous = q;
                r.keys.push_back({time, q, std::nullopt});
                p.keys.push_back({time, Point3(coordinate(engine), coordinate(engine), coordinate(engine)), std::nullopt});
            }
            anim.rotations.push_back(r);
            anim.positions.push_back(p);
        }
        out.tree.reset(NodeTree::constructInPlace(testsupport::partImage(tree.build())));
        out.tree->unlinkDynamic();
        out.anim.reset(NodeTreeAnim::create(testsupport::partImage(anim.build()), *out.tree));
        out.anim->unlinkDynamic();
        using Keyed = KeyInterpAnimTempl<0>;
        const auto& keyed = static_cast<const Keyed&>(*out.anim);
        for (int i = 0; i < kPhases; ++i) {
            const float t = (float(i) + 0.37f) / float(kPhases);
            out.phases.push_back(t);
            const uint32_t q = Keyed::quantizePhase(t);
            for (int node = 0; node < kNodes; ++node) {
                const KeyRotationChannel& rc = keyed.getRotationChannel(node);
                const KeyPositionChannel& pc = keyed.getPositionChannel(node);
                uint32_t k = 1;
                while (Keyed::keyTime(rc, k) < q)
                    ++k;
                const uint32_t t0 = Keyed::keyTime(rc, k - 1), t1 = Keyed::keyTime(rc, k);
                const Quat a = Keyed::keyValue(rc, k - 1), b = Keyed::keyValue(rc, k);
                const Point3 pa = Keyed::keyValue(pc, k - 1), pb = Keyed::keyValue(pc, k);
                out.brackets.push_back({glm::quat(a.w, a.x, a.y, a.z), glm::quat(b.w, b.x, b.y, b.z),
                                        glm::vec3(pa.x, pa.y, pa.z), glm::vec3(pb.x, pb.y, pb.z),
                                        float(q - t0) / float(t1 - t0)});
            }
        }
        return out;
    }();
    return f;
}

void Sample_engine(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state) {
        for (float t : f.phases) {
            for (int node = 0; node < kNodes; ++node) {
                Quat q;
                Point3 p;
                f.anim->sampleRotation(node, q, t);
                f.anim->samplePosition(node, p, t);
                benchmark::DoNotOptimize(q);
                benchmark::DoNotOptimize(p);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kPhases * kNodes);
}

void Sample_glm(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state) {
        for (const Fixture::Bracket& b : f.brackets) {
            glm::quat q = glm::slerp(b.q0, b.q1, b.f);
            glm::vec3 p = glm::mix(b.p0, b.p1, b.f);
            benchmark::DoNotOptimize(q);
            benchmark::DoNotOptimize(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPhases * kNodes);
}

BENCHMARK(Sample_engine);
BENCHMARK(Sample_glm);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> cpuTime;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                median_[r.run_name.function_name] = r.GetAdjustedCPUTime();
            else if (r.run_type == Run::RT_Iteration && !median_.count(r.run_name.function_name))
                cpuTime[r.run_name.function_name] = r.GetAdjustedCPUTime();
        }
        for (const auto& [name, t] : median_)
            cpuTime[name] = t;
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::map<std::string, double> median_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto e = reporter.cpuTime.find("Sample_engine"), g = reporter.cpuTime.find("Sample_glm");
    if (e != reporter.cpuTime.end() && g != reporter.cpuTime.end() && g->second > 0)
        std::printf("\nengine / glm time (walk, search, decode, exact slerp against slerp alone): %.2f\n",
                    e->second / g->second);
    return 0;
}
