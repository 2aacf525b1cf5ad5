/*
 * Each update picks a behaviour from three linked lists, runs it, and settles what comes next once
 * it reports that it is done. Calls into behaviours go through wrappers that count nesting, so a
 * removal made inside one unlinks the behaviour, raises walkEnded_ and parks an owned one for
 * deletion. A wrapper returning true tells its caller to stop, since the links it was following
 * may be gone. Every exit of update goes through finishWalk, which deletes the parked behaviours
 * once no call is active.
 */
#include "character/ChBehaviorGroup.h"

#include "character/ChAIBase.h"
#include "character/ChBehavior.h"

#include "Framework/Random.h"

ChTypeRecord ChBehaviorGroup::sType("ChBehaviorGroup", "ChTypedObj", &constructChTyped<ChBehaviorGroup>,
                                    sizeof(ChBehaviorGroup));

ChBehaviorGroup::~ChBehaviorGroup()
{
    clearAll();
    // Removed outside any call, so nothing waits; still, nothing may outlive the group.
    while (ChBehavior* b = pending_) {
        pending_ = b->next_;
        // With group_ null the behaviour's destructor does not call back into forget.
        b->group_ = nullptr;
        b->list_ = -1;
        b->next_ = nullptr;
        delete b;
    }
    if (owner_)
        owner_->unlinkGroup(this);
}

void ChBehaviorGroup::init(ChAIBase* ai)
{
    ai_ = ai;
    for (const Chain& chain : lists_)
        for (ChBehavior* b = chain.head; b; b = b->next_)
            b->init(ai);
}

void ChBehaviorGroup::reset()
{
    for (const Chain& chain : lists_)
        for (ChBehavior* b = chain.head; b; b = b->next_)
            b->reset();
}

// Lists -----------------------------------------------------------------------------------

void ChBehaviorGroup::add(int list, ChBehavior* b, bool atBack)
{
    // Linked elsewhere, its links would join two lists.
    if (!b || !validList(list) || b->group_)
        return;
    Chain& chain = lists_[list];
    // Where b has no neighbour, the chain's own end takes it, so an empty list gets b as both head
    // and tail.
    if (atBack) {
        b->previous_ = chain.tail;
        b->next_ = nullptr;
        (chain.tail ? chain.tail->next_ : chain.head) = b;
        chain.tail = b;
    } else {
        b->previous_ = nullptr;
        b->next_ = chain.head;
        (chain.head ? chain.head->previous_ : chain.tail) = b;
        chain.head = b;
    }
    b->group_ = this;
    b->list_ = list;
    // Linked first, so init already sees its group and list; without an AI, binding waits for the
    // group's own init.
    if (ai_)
        b->init(ai_);
}

int ChBehaviorGroup::countBehaviors(int list) const
{
    int n = 0;
    for (ChBehavior* b = getFirst(list); b; b = b->next_)
        ++n;
    return n;
}

// Needs b to be in one of this group's lists, as list_ indexes the chains. Losing the current
// behaviour settles the state here, so callers need not repair it.
void ChBehaviorGroup::unlink(ChBehavior* b)
{
    Chain& chain = lists_[b->list_];
    (b->previous_ ? b->previous_->next_ : chain.head) = b->next_;
    (b->next_ ? b->next_->previous_ : chain.tail) = b->previous_;
    b->next_ = b->previous_ = nullptr;
    b->list_ = -1;
    b->group_ = nullptr;
    if (b == current_) {
        if (state_ == kRunningPriority && remembered_) {
            current_ = remembered_;
            state_ = kRunningPool;
        } else {
            current_ = nullptr;
            state_ = kNone;
        }
    }
    if (b == remembered_)
        remembered_ = nullptr;
}

void ChBehaviorGroup::removeBehavior(int list, ChBehavior* b)
{
    if (!b || !validList(list) || b->group_ != this || b->list_ != list)
        return;
    unlink(b);
    dispose(b);
}

void ChBehaviorGroup::dispose(ChBehavior* b)
{
    // Raised before the ownership test, because removing a not-owned behaviour breaks a walk's
    // links just the same.
    if (calls_ > 0)
        walkEnded_ = true;
    if (b->flags_ & ChBehavior::kNotOwned)
        return;
    if (calls_ == 0) {
        delete b;
        return;
    }
    // The caller may be the behaviour itself: it is deleted once the call returns.
    b->group_ = this;
    // group_ stays set while it waits, so add refuses it and an early delete still reaches forget.
    b->list_ = kPendingDelete;
    b->next_ = pending_;
    pending_ = b;
}

// Runs from the behaviour's destructor, so it must not go through dispose, which would delete it
// again.
void ChBehaviorGroup::forget(ChBehavior* b)
{
    if (validList(b->list_)) {
        unlink(b);
        return;
    }
    // Parked behaviours are linked through next_ only, so the link that leads to b has to be
    // searched for.
    for (ChBehavior** link = &pending_; *link; link = &(*link)->next_)
        if (*link == b) {
            *link = b->next_;
            break;
        }
    b->next_ = nullptr;
    b->group_ = nullptr;
    b->list_ = -1;
}

void ChBehaviorGroup::clearList(int list)
{
    if (!validList(list))
        return;
    // The head is read afresh each turn, as removeBehavior has unlinked the previous one and may
    // have deleted it.
    while (ChBehavior* b = lists_[list].head)
        removeBehavior(list, b);
}

void ChBehaviorGroup::clearAll()
{
    clearList(kForced);
    clearList(kPriority);
    clearList(kPool);
}

// Calls into behaviours ---------------------------------------------------------------------

bool ChBehaviorGroup::leave()
{
    --calls_;
    return walkEnded_;
}

bool ChBehaviorGroup::callScore(ChBehavior* b, float& score)
{
    enter();
    score = b->score();
    // Writing to b is still possible after it removed itself, since deletion waits while calls_ is
    // above 0.
    b->lastScore_ = score;
    return leave();
}

bool ChBehaviorGroup::callUpdate(ChBehavior* b, bool& goOn)
{
    enter();
    goOn = b->update();
    return leave();
}

bool ChBehaviorGroup::callSelected(ChBehavior* b)
{
    enter();
    b->onSelected();
    return leave();
}

bool ChBehaviorGroup::callLeave(ChBehavior* b)
{
    enter();
    b->onLeave();
    return leave();
}

void ChBehaviorGroup::clearCandidates()
{
    for (ChBehavior* b = lists_[kPool].head; b; b = b->next_)
        b->flags_ &= ~ChBehavior::kCandidate;
}

void ChBehaviorGroup::finishWalk()
{
    clearCandidates();
    // Inside a nested call the flag and the parked behaviours are left for the outermost walk to
    // settle.
    if (calls_ > 0)
        return;
    walkEnded_ = false;
    while (ChBehavior* b = pending_) {
        pending_ = b->next_;
        b->next_ = nullptr;
        b->group_ = nullptr;
        b->list_ = -1;
        delete b;
    }
}

// Selection and update -----------------------------------------------------------------------

void ChBehaviorGroup::select()
{
    if (lists_[kForced].head) {
        // A forced behaviour put in front of a running one waits until that one ends.
        if (state_ == kRunningForced)
            return;
        state_ = kRunningForced;
        current_ = lists_[kForced].head;
        remembered_ = nullptr;
        callSelected(current_);
        return;
    }
    // A running priority behaviour keeps the pool out even when its score has dropped to 0; it
    // gives way when its update ends.
    if (selectPriority() || state_ == kRunningPriority)
        return;
    selectPool();
}

// True when the walk ended.
bool ChBehaviorGroup::selectPriority()
{
    // Each score above the best so far takes over at once, so with 0.2 then 0.5 both get
    // onSelected and the second stays current.
    float best = 0.0f;
    for (ChBehavior* b = lists_[kPriority].head; b; b = b->next_) {
        float score = 0.0f;
        if (callScore(b, score))
            return true;
        if (!(score > best))
            continue;
        best = score;
        if (b == current_)
            continue;
        // Only a pool behaviour is remembered; one priority behaviour replacing another leaves the
        // remembered one as it was.
        if (state_ == kRunningPool)
            remembered_ = current_;
        state_ = kRunningPriority;
        current_ = b;
        if (callSelected(b))
            return true;
    }
    return false;
}

void ChBehaviorGroup::selectPool()
{
    if (!lists_[kPool].head)
        return;
    float sum = 0.0f;
    ChBehavior* const running = current_;
    for (ChBehavior* b = lists_[kPool].head; b; b = b->next_) {
        float score = 0.0f;
        if (callScore(b, score))
            return;
        bool candidate;
        if (running) {
            candidate = b == running || (b->flags_ & ChBehavior::kMayInterrupt);
            // The permission lasts for one draw: a behaviour must set the flag again to compete
            // with a running one next time.
            b->flags_ &= ~ChBehavior::kMayInterrupt;
        } else {
            candidate = score > 0.0f;
        }
        if (candidate) {
            b->flags_ |= ChBehavior::kCandidate;
            sum += score;
        }
    }
    // Nothing to draw from (a NaN score fails the test too).
    if (!(sum > 0.0f)) {
        clearCandidates();
        return;
    }
    // Without an AI r is 0, which falls in the share of the first candidate scoring above 0.
    const float r = float(ai_ ? ai_->getRandom().next() : 0u) * 2.3283064e-10f;
    float total = 0.0f;
    ChBehavior* winner = nullptr;
    for (ChBehavior* b = lists_[kPool].head; b; b = b->next_) {
        if (!(b->flags_ & ChBehavior::kCandidate))
            continue;
        const float before = total;
        // Each candidate owns a stretch of 0 to 1 as wide as its share. Scores 1 and 3 give 0 to
        // 0.25 and 0.25 to 1, so r = 0.6 picks the second.
        total += b->lastScore_ / sum;
        winner = b;
        // Rounding may leave the last total below r: the last candidate takes the rest.
        if (before <= r && r <= total)
            break;
    }
    clearCandidates();
    // Drawing the current behaviour again lets it carry on without another onSelected.
    if (!winner || winner == current_)
        return;
    current_ = winner;
    state_ = kRunningPool;
    callSelected(winner);
}

void ChBehaviorGroup::update()
{
    select();
    // select returns nothing, so a removal during its calls shows only in walkEnded_.
    if (walkEnded_ || !current_) {
        finishWalk();
        return;
    }
    ChBehavior* const b = current_;
    bool goOn = false;
    // After a removal b may be parked or no longer current, so it gets no onLeave.
    if (callUpdate(b, goOn) || goOn) {
        finishWalk();
        return;
    }
    // Its onLeave may have removed it (the removal settled the state) or changed the lists.
    if (callLeave(b) || current_ != b) {
        finishWalk();
        return;
    }
    if (state_ == kRunningPriority && remembered_) {
        current_ = remembered_;
        state_ = kRunningPool;
        callSelected(current_);
        finishWalk();
        return;
    }
    // Pool and priority behaviours stay in their lists after ending and can be chosen again; a
    // forced one runs once.
    if (state_ == kRunningForced)
        removeBehavior(kForced, b);
    current_ = nullptr;
    state_ = kNone;
    finishWalk();
}
