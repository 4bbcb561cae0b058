// The tactical query language: one line of text such as
//     best_target_border ? radius = 9.0, field = FIELD_PLAYER_SAFETY:0.25 | NEAR_ACTORS
// names a query kind, its distances and radii, and the fields (with optional weights) of a copy
// of the requester's tactical field state. A text that cannot be answered (no kind, an argument
// without its number, a radius or range of 0 or less, an unknown field) is refused with the
// reason, so a script's mistake never reaches an assertion.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_CommandLineParser.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Object.h"
#include "AI/tactics/AI_TacticalService.h"

namespace Vesk::kavrel::ai
{

namespace
{

// Turns a line of query text into a ServiceQuery and can answer it on the spot. ParseQuery reads
// the kind and arguments into a local query, checks what that kind needs, then briefly locks the
// shared tactical field to set up fields, weights and empiric points, and copies the resulting
// state into the query. QueryNow locks the field a second time with that saved state, evaluates it
// and runs the finder before returning, whereas a queued text query carries the same state to the
// service thread. On a refusal the caller's query stays as it was.
constexpr float EPSILON = 1e-6f;

struct KindName
{
    const char* name;
    int32_t kind;
};

// In the order the keywords are compared.
const KindName kKindNames[] = {
    {"best_target", TacticalService::QUERY_BEST_TARGET},
    {"best_target_radius", TacticalService::QUERY_BEST_TARGET_RADIUS},
    {"best_target_border", TacticalService::QUERY_BEST_TARGET_BORDER},
    {"best_step", TacticalService::QUERY_BEST_STEP},
    {"optimal_point", TacticalService::QUERY_OPTIMAL_POINT},
    {"optimal_root", TacticalService::QUERY_OPTIMAL_ROOT},
    {"reachable", TacticalService::QUERY_REACHABLE},
    {"optimal_root_point", TacticalService::QUERY_OPTIMAL_ROOT_POINT},
};

bool Fail(char* error, uint32_t errorSize, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Returns false in each case so that a caller can refuse with a single return statement. vsnprintf
// cuts the reason to errorSize and ends it with a zero; a null buffer drops the reason.
bool Fail(char* error, uint32_t errorSize, const char* format, ...)
{
    if (error != nullptr && errorSize > 0)
    {
        va_list args;
        va_start(args, format);
        std::vsnprintf(error, errorSize, format, args);
        va_end(args);
    }
    return false;
}

// The number of a parameter: the C library's reading, 0 for a text that is no number.
bool NumberOf(const char* text, float& out)
{
    // strtod stops at the first character it cannot read: "0.25x" gives 0.25 and "abc" gives 0,
    // both accepted here. "nan", "inf" and values too large for a float, such as 1e99, come out
    // non-finite and return false.
    out = float(std::strtod(text != nullptr ? text : "", nullptr));
    return std::isfinite(out);
}

void Include(Box3& box, const Vector3& centre, float r)
{
    box.min.x = std::fmin(box.min.x, centre.x - r);
    box.min.y = std::fmin(box.min.y, centre.y - 30.0f);
    box.min.z = std::fmin(box.min.z, centre.z - r);
    box.max.x = std::fmax(box.max.x, centre.x + r);
    box.max.y = std::fmax(box.max.y, centre.y + 30.0f);
    box.max.z = std::fmax(box.max.z, centre.z + r);
}

} // namespace

// Case is ignored. A filtered root has no keyword, as the text has no argument for its points, so
// a parsed query is never of that kind; QueryKindName spells it out separately.
int32_t TacticalService::QueryKindFromName(const char* text)
{
    int32_t kind = QUERY_NONE;
    if (text == nullptr)
        return kind;
    for (const KindName& k : kKindNames)
        if (strcasecmp(text, k.name) == 0)
            kind = k.kind;
    return kind;
}

const char* TacticalService::QueryKindName(int32_t kind)
{
    for (const KindName& k : kKindNames)
        if (k.kind == kind)
            return k.name;
    return kind == QUERY_FILTERED_ROOT ? "filtered_root" : "none";
}

bool TacticalService::ParseQuery(Object* requester, const Vector3& centre, const char* text, ServiceQuery& query,
                                 char* error, uint32_t errorSize)
{
    if (error != nullptr && errorSize > 0)
        error[0] = 0;
    if (text == nullptr)
        return Fail(error, errorSize, "no query text");
    if (requester == nullptr || !requester->IsNpc())
        return Fail(error, errorSize, "the requester is not an NPC");
    Actor* actor = static_cast<Actor*>(requester);
    TacticalField* field = dynamic_cast<TacticalField*>(GetComponentAt(m_Manager, TacticalField::ClassId));
    if (field == nullptr)
        return Fail(error, errorSize, "no tactical field");

    char buffer[PARSE_BUFFER_SIZE];
    utility::CommandParser parser(buffer, sizeof(buffer));
    parser.m_Flags |= utility::CommandParser::F_VALUE_MODE;
    // With these separators "best_step ? radius = 3, field = NEAR_ACTORS:0.5" splits into the
    // value best_step, an argument radius with parameter 3, and an argument field whose parameter
    // NEAR_ACTORS has 0.5 as its extra text.
    parser.m_ValueSeparator = '?';
    parser.m_ArgSeparator = ',';
    parser.m_ParamsOpener = '=';
    parser.m_ParamSeparator = '|';
    parser.m_ExInfoSeparator = ':';
    parser.m_Quote = '\'';
    if (!parser.Parse(text))
        return Fail(error, errorSize, "%s at %d", parser.GetErrorText(), int(parser.GetErrorPosition()));

    ServiceQuery q;
    q.filterWaypointMask = 0;
    q.kind = QueryKindFromName(parser.GetValue());
    q.centre = centre;
    if (q.kind == QUERY_NONE)
        return Fail(error, errorSize, "unknown query kind \"%s\"", parser.GetValue());

    // -1 stands for no weight given. Since values of 0 or more are the ones applied below, a
    // negative weight in the text also leaves the field's own weight in place.
    float weights[32];
    for (float& w : weights)
        w = -1.0f;
    uint32_t mask = 0;
    bool navigateTest = false;
    // The empiric radii in the order given.
    float empiricRadii[16];
    uint32_t numEmpiric = 0;

    for (uint32_t a = 0; a < parser.GetNumArgs(); ++a)
    {
        const char* name = parser.GetArg(a);
        const uint32_t numParams = parser.GetNumParams(a);
        if (strcasecmp(name, "projected") == 0)
        {
            q.flags |= QF_PROJECTED;
            continue;
        }
        if (strcasecmp(name, "field") == 0)
        {
            for (uint32_t p = 0; p < numParams; ++p)
            {
                const char* fieldName = parser.GetParam(a, p);
                const int32_t id = TacticalField::FieldIdFromName(fieldName);
                // The id becomes a bit of a 32-bit mask and an index into weights, so it must lie
                // in 0..31; id 3 adds 8 to the mask.
                if (id < 0 || id >= 32)
                    return Fail(error, errorSize, "unknown field \"%s\"", fieldName);
                mask |= 1u << uint32_t(id);
                const char* extra = parser.GetParamEx(a, p);
                if (extra != nullptr && extra[0] != 0)
                {
                    float w = 0.0f;
                    if (!NumberOf(extra, w))
                        return Fail(error, errorSize, "the weight of \"%s\" is not a number", fieldName);
                    weights[id] = w;
                }
            }
            continue;
        }
        // Names that store a plain number share one target pointer; the other three need handling
        // of their own. A repeated name overwrites the earlier number, except dis_emp_radius,
        // which collects up to sixteen.
        float* target = nullptr;
        bool isRandom = false, isEmpiric = false, isNavigate = false;
        if (strcasecmp(name, "min_distance") == 0)
            target = &q.minDistance;
        else if (strcasecmp(name, "max_distance") == 0)
            target = &q.maxDistance;
        else if (strcasecmp(name, "min_root") == 0)
            target = &q.minRoot;
        else if (strcasecmp(name, "max_root") == 0)
            target = &q.maxRoot;
        else if (strcasecmp(name, "radius") == 0)
            target = &q.radius;
        else if (strcasecmp(name, "random") == 0)
            isRandom = true;
        else if (strcasecmp(name, "dis_emp_radius") == 0)
            isEmpiric = true;
        else if (strcasecmp(name, "navigate_test") == 0)
            isNavigate = true;
        else
            continue; // other names are ignored
        if (numParams == 0)
            return Fail(error, errorSize, "argument \"%s\" has no parameter", name);
        const char* param = parser.GetParam(a, 0);
        if (isNavigate)
        {
            // Once true it stays true, whatever a later navigate_test says.
            navigateTest = navigateTest || strcasecmp(param, "true") == 0;
            continue;
        }
        float value = 0.0f;
        if (!NumberOf(param, value))
            return Fail(error, errorSize, "argument \"%s\" is not a finite number", name);
        if (target != nullptr)
            *target = value;
        else if (isRandom)
        {
            q.flags |= QF_RANDOM;
            q.randomRadius = value;
        }
        else if (isEmpiric)
        {
            if (!(value > 0.0f))
                return Fail(error, errorSize, "dis_emp_radius must be above 0");
            if (numEmpiric < 16)
                empiricRadii[numEmpiric++] = value;
        }
    }

    // What each kind needs to have candidates at all.
    switch (q.kind)
    {
    case QUERY_BEST_TARGET_RADIUS:
    case QUERY_BEST_TARGET_BORDER:
    case QUERY_BEST_STEP:
        if (!(q.radius > EPSILON))
            return Fail(error, errorSize, "%s needs a radius above 0", QueryKindName(q.kind));
        break;
    case QUERY_OPTIMAL_POINT:
    case QUERY_OPTIMAL_ROOT_POINT:
    case QUERY_OPTIMAL_ROOT:
        if (!(q.maxDistance > EPSILON) || !(q.maxRoot > EPSILON))
            return Fail(error, errorSize, "%s needs max_distance and max_root above 0", QueryKindName(q.kind));
        break;
    default:
        break;
    }

    // Half-width of the box the field is locked for. With radius 9, the centre at x = 0 and the
    // requester at x = 20, the box first spans -9..9 and Include stretches it to -9..29, so the
    // requester lies inside as well.
    const float R = std::fmax(q.radius, std::fmax(q.maxDistance, q.maxRoot));
    if (q.kind == QUERY_BEST_TARGET && !(R > EPSILON))
        return Fail(error, errorSize, "best_target needs a box: radius, max_distance or max_root above 0");
    if (R < 0.0f)
        return Fail(error, errorSize, "the query's box is inside out");
    Box3 region{{centre.x - R, centre.y - 30.0f, centre.z - R}, {centre.x + R, centre.y + 30.0f, centre.z + R}};
    const Vector3 position = actor->GetPositionRef();
    Include(region, position, R);

    {
        TacticalField::UnlockScope scope(field);
        field->Lock(actor, region, mask);
        // When an empiric field is asked for, the centre is set as its point with a radius of at
        // least 50: a requester 20 away gives 50, one 80 away gives 80. The radii from
        // dis_emp_radius follow in the order given.
        if ((mask & ((1u << TacticalField::FIELD_DISTANCE_EMPIRIC) | (1u << TacticalField::FIELD_ROOT_EMPIRIC))) != 0)
            field->SetEmpiricPoint(centre, std::fmax(TolerantDistance(centre, position), 50.0f), 1.0f);
        for (uint32_t i = 0; i < numEmpiric; ++i)
            field->SetEmpiricPoint(centre, empiricRadii[i], 1.0f);
        for (uint32_t id = 0; id < TacticalField::FIELD_LAST; ++id)
            if (weights[id] >= 0.0f)
                field->SetWeight(id, weights[id]);
        // Has to be copied before Unlock, which puts the field's default state back.
        q.TacticalState = field->GetState();
        field->Unlock();
    }

    if (navigateTest)
    {
        NavigateFilter filter;
        filter.actor = actor;
        filter.methodFlags = 61;
        // SetFilter copies the direction into the query, so this local may go out of scope
        // afterwards.
        const Vector3 facing = actor->GetDirection();
        filter.direction = &facing;
        filter.waypointMask = 0;
        SetFilter(q, &filter);
    }
    q.region = region;
    // The caller's query keeps its filter points: a parsed query has none.
    query = q;
    return true;
}

// Answers in the caller's thread on the shared field and bypasses the queue. An empty result can
// mean a refused text, with the reason in error, as well as a search that found nothing.
TacticalService::Result TacticalService::QueryNow(Actor* requester, const Vector3& centre, const char* text,
                                                  char* error, uint32_t errorSize)
{
    ServiceQuery q;
    if (!ParseQuery(requester, centre, text, q, error, errorSize))
        return Result{};
    TacticalField* field = dynamic_cast<TacticalField*>(GetComponentAt(m_Manager, TacticalField::ClassId));
    if (field == nullptr || q.TacticalState.m_RequestActor == nullptr)
        return Result{};
    TacticalField::UnlockScope scope(field);
    // Lock takes the actor, region and fields the state was made for; SetState then brings back
    // the weights and empiric points, which must be in place before Evaluate computes the field.
    field->Lock(q.TacticalState.m_RequestActor, q.TacticalState.m_Region, q.TacticalState.m_Fields);
    field->SetState(q.TacticalState);
    field->Evaluate();
    const Result r = RunQuery(q, field);
    field->Unlock();
    return r;
}

} // namespace Vesk::kavrel::ai
