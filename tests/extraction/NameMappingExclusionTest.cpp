/*
 * Checks which name mappings a replica keeps once excluded datasets are taken out, which exclusion
 * marks remain and which log lines are written. Each row of the case table describes a small
 * replica as plain data; World turns it into dataset and description doubles under a real mapping
 * enumeration, and the call under test works on those. World first makes every double, then links
 * them, then builds the mappings, because the links may point forward in the list. The remaining
 * tests cover the release of the interface table, an enumeration that does not support removal,
 * and the same decisions over real tables and relationship classes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "extraction/NameMappingExclusion.h"
#include "platform/com/ErrorInfo.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"
#include "tests/support/CountingUnknown.h"
#include "tests/support/ExclusionDoubles.h"
#include "tests/support/RecordingReplicaLog.h"
#include "tests/support/RelatedClasses.h"

namespace {

using namespace testing_support;
using NameList = std::vector<std::u16string>;

// One dataset of a replica. Classes of the types 5 and 10, controlling datasets of the types
// 8 (topology), 7 (geometric network) and 19 (network dataset), relationship classes (11)
// between two classes, feature datasets (4), whose mapping has the mappings of the
// datasets naming it as parent as its children, and parcel fabrics (38).
struct Dataset {
    // Serves as the key in World's maps and in the links between datasets, so it has to be unique
    // within a case.
    std::u16string name = u"";
    tavoDatasetType type = tavoDTTable;
    bool marked = false;            // the description's exclusion flag
    // The feature dataset named here must come earlier in the list, because its mapping has to
    // exist when the child is added to it.
    std::u16string parent = u"";   // the feature dataset that holds it
    // May name a dataset further down the list. For a network dataset the parent must be set too,
    // as the link runs through the feature dataset.
    std::u16string controller = u"";  // the topology, network or network dataset it is a member of
    // Both ends must name classes of the same case, since World looks them up among the class
    // doubles only.
    std::u16string origin = u"";
    std::u16string destination = u"";
    int entry = 1;                  // of a relationship class: 0 none, 1 included, 2 excluded
    bool described = true;          // held by the description
    bool opens = true;
    std::u16string reportedName = u"";  // what the opened class calls itself, when not its name
    bool contained = false;         // answers its feature dataset as container, without a controller
    bool noNetwork = false;         // answers the network-class side without a network
};

// A line of the log: the message id and the dataset name.
struct Line {
    // Must be one of the ids 105 to 110 in the table of Expected; another id makes its lookup
    // throw.
    UINT id;
    std::u16string name;
};

// The rows of Cases fill these fields by position and stop where the defaults serve. A field
// inserted in the middle would shift the values of the rows that go on past it.
struct Case {
    const char* label;
    std::vector<Dataset> datasets = {};
    // Compared in order. When both classes of a topology are marked, Lots, Roads, Control and
    // LotsParcels all go, and Parcels and Landbase are left.
    NameList remaining = {};  // the mappings left, each before its members
    // Shows which marks the call cleared. With only Lots marked in a topology, the class is kept
    // for the sake of Roads and its mark is gone afterwards. A marked plain table such as Owners
    // is removed and keeps its mark.
    NameList marked = {};     // the datasets still marked afterwards
    std::vector<Line> lines = {};
    // Decides whether a topology holds its classes together. In the full model a marked Lots stays
    // as long as Roads is unmarked; in the simple model Lots goes alone, keeps its mark and takes
    // LotsParcels with it.
    tavoReplicaModelType model = tavoModelTypeFullGeodatabase;
    // Copied to the description. With 0x800 set, a marked parcel fabric is kept and unmarked; with
    // 0x400 in its place the fabric is removed and its mark stays.
    LONGLONG options = 0;
    // A failure can leave work half done. In the failing case Old, under the earlier feature
    // dataset Before, is already gone, while Owners and Lots keep both their mappings and their
    // marks.
    HRESULT expected = S_OK;
    LONG logUpTo = 100;  // the levels the log takes; -1: no log
    bool entries = true;  // the description answers entry lookups
    HRESULT queryFailure = S_OK;  // of the network-dataset extensions
};

// The texts of the messages as the message table has them, and the operation writing each.
ReplicaLogCall Expected(const Line& line) {
    // The log records are compared character by character, so these texts have to match the
    // written ones in spelling and punctuation: the text of 106 ends with a full stop and that of
    // 109 does not.
    static const std::map<UINT, std::pair<std::u16string, std::u16string>> texts = {
        {105, {u"DataExtractionUtil::DoExcludeNameMapping", u"Included topplogy class '%s'."}},
        {106, {u"DataExtractionUtil::DoExcludeNameMapping", u"Included relationship class '%s'."}},
        {107, {u"DataExtractionUtil::DoExcludeNameMapping", u"Included network class '%s'."}},
        {108, {u"DataExtractionUtil::ExcludeClasses", u"Excluded object class '%s'."}},
        {109, {u"DataExtractionUtil::ExcludeNameMapping", u"Excluded relationship class '%s'"}},
        {110, {u"DataExtractionUtil::DoExcludeNameMapping", u"Included object class '%s'"}},
    };
    const auto& [source, format] = texts.at(line.id);
    std::u16string message = format;
    // Replaces the two characters of the placeholder. Id 109 with ParcelOwners becomes "Excluded
    // relationship class 'ParcelOwners'". Each text in the table needs a placeholder, or replace
    // would throw.
    message.replace(message.find(u"%s"), 2, line.name);
    return ReplicaLogCall::Line(source, u"", line.name, message, 5, 90014);
}

// The order of the "Excluded object class" lines of one pass follows a table of pointers:
// each run of them is compared in text order.
std::vector<ReplicaLogCall> InPassOrder(std::vector<ReplicaLogCall> lines) {
    // The source text alone identifies these lines, as 108 is the one id written under
    // ExcludeClasses.
    auto isClassLine = [](const ReplicaLogCall& c) { return c.source == u"DataExtractionUtil::ExcludeClasses"; };
    // Sorts each unbroken run by itself, so the position of a run among the other lines is still
    // checked. Lots, Roads, Control becomes Control, Lots, Roads, and the 109 line after them
    // stays last. When no run is left, both iterators are at the end, the sort does nothing and
    // the loop stops.
    for (auto begin = lines.begin(); begin != lines.end();) {
        begin = std::find_if(begin, lines.end(), isClassLine);
        auto end = std::find_if_not(begin, lines.end(), isClassLine);
        std::sort(begin, end, [](const auto& a, const auto& b) { return a.message < b.message; });
        begin = end;
    }
    return lines;
}

// The dataset names of the mappings, each mapping before its members.
NameList MappingNames(IEnumNameMapping* mappings) {
    // Walks depth first and returns a flat list, so a class appears directly after its feature
    // dataset, as Lots does after Landbase.
    NameList names;
    // An earlier walk may have left the enumeration at its end; without the reset the list could
    // come back short or empty.
    mappings->Reset();
    ComPtr<INameMapping> mapping;
    while (mappings->Next(&mapping) == S_OK && mapping) {
        ComPtr<IName> source;
        mapping->get_SourceName(&source);
        BString name;
        ComPtr<IDatasetName>(source.Get())->get_Name(&name);
        names.emplace_back(name.view());
        ComPtr<IEnumNameMapping> children;
        // A mapping that fails to give children, or gives none, simply counts as having no
        // members.
        if (mapping->get_Children(&children) == S_OK && children) {
            NameList more = MappingNames(children);
            names.insert(names.end(), more.begin(), more.end());
        }
    }
    return names;
}

// The doubles of the datasets, the description and the real mapping enumeration over them.
class World {
public:
    explicit World(const Case& c) {
        // The types are collected first because Wire chooses the link by the type of the
        // controller, not by that of the class.
        for (const Dataset& d : c.datasets) m_types[d.name] = d.type;
        m_description.Attach(new ReplicaDescriptionDouble(c.model));
        m_description->options = c.options;
        // Makes the description refuse the entries interface. Entries are still added below, so
        // the case proves that an excluded entry has no effect when it cannot be asked for.
        if (!c.entries) m_description->leftOut.push_back(IReplicaDescriptionEntries::iid);
        // Making and linking are separate passes: in Controlled, Lots names Control, which stands
        // two places further down and has to exist before it can be linked.
        for (const Dataset& d : c.datasets) Make(d, c.queryFailure);
        for (const Dataset& d : c.datasets) Wire(d);
        EXPECT_EQ(AfCreateInstance(CLSID_NameMappingEnumerator, m_mappings), S_OK);
        for (const Dataset& d : c.datasets) {
            // A dataset that is not described still gets a mapping. This is how ParcelOwners can
            // be removed because of Owners without having a mark of its own.
            if (d.described) m_description->Describe(m_names[d.name], d.marked);
            // Entry 0 adds nothing, 1 adds an included entry and 2 an excluded one. Only 2 takes
            // the relationship class out, and it does so without a log line.
            if (d.type == tavoDTRelationshipClass && d.entry > 0) m_description->AddEntry(m_names[d.name], d.entry == 2);
            ComPtr<INameMapping> mapping;
            EXPECT_EQ(AfCreateInstance(CLSID_NameMapping, mapping), S_OK);
            ComPtr<INameMappingEdit>(mapping.Get())->putref_SourceName(m_names[d.name]);
            mapping->put_TargetName(d.name.c_str());
            m_mappingsOf[d.name] = mapping;
            // Datasets without a parent go to the top level and the others below their parent's
            // mapping. A parent listed too late would be looked up as a null pointer here.
            if (d.parent.empty())
                ComPtr<IEnumNameMappingEdit>(m_mappings.Get())->Add(mapping);
            else
                ComPtr<INameMappingEdit>(m_mappingsOf[d.parent].Get())->AddChild(mapping);
        }
    }

    // The returned pointers are borrowed; World holds the references and has to outlive their use.
    IEnumNameMapping* Mappings() { return m_mappings; }
    IReplicaDescription* Description() { return m_description; }

    NameList Remaining() { return MappingNames(m_mappings); }
    NameList Marked() const {
        NameList marked;
        // The names and flags run in parallel, in the order of the Describe calls, so the result
        // follows the order of the case.
        for (size_t i = 0; i < m_description->names.size(); ++i) {
            BString name;
            m_description->names[i]->get_NameString(&name);
            if (m_description->flags[i] == VARIANT_TRUE) marked.emplace_back(name.view());
        }
        return marked;
    }

private:
    void Make(const Dataset& d, HRESULT queryFailure) {
        ComPtr<ExcludedDatasetName> name;
        name.Attach(new ExcludedDatasetName(d.name, d.type));
        // Just feature classes, tables and relationship classes get the class side; feature
        // datasets, controllers and parcel fabrics go without it.
        name->classSide = d.type == tavoDTFeatureClass || d.type == tavoDTTable || d.type == tavoDTRelationshipClass;
        // Opening then fails with E_ACCESSDENIED. A marked Owners is still removed by its mark,
        // but ParcelOwners stays, where an Owners that opens would take it along.
        if (!d.opens) name->openFailure = E_ACCESSDENIED;
        // Both maps hold the same object: once as the interface handed to the mappings and the
        // description, once as the double that Wire still has to complete.
        m_names[d.name] = ComPtr<IName>(name.Get());
        m_nameDoubles[d.name] = name;
        // Only the opened object gets this name; the mapping keeps the dataset's own. Roads that
        // calls itself RoadsRenamed is not found among the mappings, so its mapping stays while
        // Lots and Control go.
        const std::u16string reported = d.reportedName.empty() ? d.name : d.reportedName;
        switch (d.type) {
            case tavoDTFeatureDataset: {
                ComPtr<FeatureDatasetDouble> fd;
                fd.Attach(new FeatureDatasetDouble);
                // Each feature dataset of the case gets the failure, but Before holds no network
                // dataset and is still worked through; the error comes up at Landbase.
                fd->queryFailure = queryFailure;
                m_featureDatasets[d.name] = fd;
                name->object = ComPtr<IUnknown>(static_cast<IDatasetExtensionContainer*>(fd.Get()));
                break;
            }
            case tavoDTTopology:
            case tavoDTGeometricNetwork:
            case tavoDTNetworkDataset: {
                ComPtr<ControllerDouble> controller;
                controller.Attach(new ControllerDouble(reported, d.type));
                m_controllers[d.name] = controller;
                // The controller has several interfaces, each with its own IUnknown base, so one
                // has to be picked before the conversion.
                name->object = ComPtr<IUnknown>(static_cast<IFeatureClassContainer*>(controller.Get()));
                break;
            }
            case tavoDTRelationshipClass:
                break;  // once its ends exist
            // Feature classes, tables and parcel fabrics share one double, which is told its type.
            default: {
                ComPtr<MemberClassDouble> cls;
                cls.Attach(new MemberClassDouble(reported, d.type));
                m_classes[d.name] = cls;
                name->object = ComPtr<IUnknown>(static_cast<IObjectClass*>(cls.Get()));
                break;
            }
        }
    }

    // Links one dataset to the others. It may run only after Make has gone through the whole list,
    // since the map lookups here would otherwise put in null entries without any error.
    void Wire(const Dataset& d) {
        if (d.type == tavoDTRelationshipClass) {
            ComPtr<IUnknown> rel;
            rel.Attach(static_cast<IRelationshipClass*>(
                new RelationshipClassDouble(d.name, m_classes[d.origin], m_classes[d.destination])));
            m_nameDoubles[d.name]->object = rel;
            return;
        }
        auto cls = m_classes.find(d.name);
        // Feature datasets and controllers are not in the class map and need no step of their own;
        // they are filled in when the classes that name them have their turn.
        if (cls == m_classes.end()) return;
        MemberClassDouble* member = cls->second;
        ComPtr<IUnknown> container;
        if (!d.parent.empty()) container = ComPtr<IUnknown>(static_cast<IDatasetExtensionContainer*>(m_featureDatasets[d.parent].Get()));
        // Lets a parcel fabric lead to its feature dataset although it has no controller.
        if (d.contained) member->container = container;
        // The class answers the network side while its network stays null. Such a class is treated
        // like a plain one: a marked Lines is removed, and Devices stays.
        if (d.noNetwork) member->networkSide = true;
        if (d.controller.empty()) return;
        ControllerDouble* controller = m_controllers[d.controller];
        // The controller learns its members here, in case order. The call needs both directions:
        // from a class to its controller, and from there to the other members, to see whether all
        // of them are marked.
        controller->members.push_back(member);
        ComPtr<IUnknown> unknown(static_cast<IFeatureClassContainer*>(controller));
        // A class reaches its controller in one of three ways: directly for a topology, through
        // its network side for a geometric network, and through its feature dataset for a network
        // dataset.
        if (m_types[d.controller] == tavoDTTopology) {
            member->topology = unknown;
        } else if (m_types[d.controller] == tavoDTGeometricNetwork) {
            member->networkSide = true;
            member->network = ComPtr<IGeometricNetwork>(controller);
        } else {
            // The class does not name the network dataset itself. It leads to its feature dataset,
            // which is then asked, so a controller of this type without a parent would not work.
            member->container = container;
            // The network dataset is filed under the class's name object and not under its text,
            // so this has to be the same double that the mapping carries.
            ComPtr<IUnknown> key(static_cast<IName*>(m_nameDoubles[d.name].Get()));
            m_featureDatasets[d.parent]->networkDatasets[key.Get()] = ComPtr<IDataset>(controller);
        }
    }

    std::map<std::u16string, tavoDatasetType> m_types;
    ComPtr<ReplicaDescriptionDouble> m_description;
    ComPtr<IEnumNameMapping> m_mappings;
    std::map<std::u16string, ComPtr<IName>> m_names;
    std::map<std::u16string, ComPtr<ExcludedDatasetName>> m_nameDoubles;
    // Kept by name so that a child can find the mapping of its parent while the enumeration is
    // being built.
    std::map<std::u16string, ComPtr<INameMapping>> m_mappingsOf;
    std::map<std::u16string, ComPtr<MemberClassDouble>> m_classes;
    std::map<std::u16string, ComPtr<ControllerDouble>> m_controllers;
    std::map<std::u16string, ComPtr<FeatureDatasetDouble>> m_featureDatasets;
};

constexpr auto FD = tavoDTFeatureDataset;
constexpr auto FC = tavoDTFeatureClass;
constexpr auto REL = tavoDTRelationshipClass;

// Tables Parcels and Owners, the relationship class ParcelOwners between them, and the
// feature dataset Landbase with its class Lots.
std::vector<Dataset> Base(std::vector<Dataset> changes = {}) {
    // The order is part of the expectations: the remaining mappings and the log lines both follow
    // it.
    std::vector<Dataset> datasets = {
        {.name = u"Parcels"},
        {.name = u"Owners"},
        {.name = u"ParcelOwners", .type = REL, .origin = u"Parcels", .destination = u"Owners"},
        {.name = u"Landbase", .type = FD},
        {.name = u"Lots", .type = FC, .parent = u"Landbase"},
    };
    // A change replaces the whole entry of the same name and keeps its place. It must therefore
    // repeat the type and ends of a relationship class, or these fall back to the defaults. A
    // change whose name is not in the list has no effect.
    for (const Dataset& change : changes)
        for (Dataset& d : datasets)
            if (d.name == change.name) d = change;
    return datasets;
}

// Parcels; the feature dataset Landbase with the classes Lots and Roads of the dataset
// Control (a topology, network or network dataset); the relationship class LotsParcels.
std::vector<Dataset> Controlled(tavoDatasetType controlType, bool lotsMarked, bool roadsMarked,
                                std::u16string roadsReported = u"") {
    // LotsParcels joins a controlled class to a free one, so it shows whether the removal of Lots
    // carries over to relationship classes outside the feature dataset, while Parcels must stay in
    // every case.
    return {
        {.name = u"Parcels"},
        {.name = u"Landbase", .type = FD},
        {.name = u"Lots", .type = FC, .marked = lotsMarked, .parent = u"Landbase", .controller = u"Control"},
        {.name = u"Roads", .type = FC, .marked = roadsMarked, .parent = u"Landbase", .controller = u"Control",
         .reportedName = roadsReported},
        {.name = u"Control", .type = controlType, .parent = u"Landbase"},
        {.name = u"LotsParcels", .type = REL, .origin = u"Lots", .destination = u"Parcels"},
    };
}

// In the order MappingNames gives, with Lots directly after the feature dataset that holds it.
const NameList c_all = {u"Parcels", u"Owners", u"ParcelOwners", u"Landbase", u"Lots"};
const NameList c_allControlled = {u"Parcels", u"Landbase", u"Lots", u"Roads", u"Control", u"LotsParcels"};
// A relationship class that is kept gets two lines, 106 and then 110, and the feature dataset
// Landbase gets none.
const std::vector<Line> c_plainLines = {{110, u"Parcels"}, {110, u"Owners"}, {106, u"ParcelOwners"},
                                        {110, u"ParcelOwners"}, {110, u"Lots"}};

std::vector<Case> Cases() {
    // The type can be left out because a table is the default; replacing the entry in Base loses
    // nothing.
    const Dataset ownersMarked{.name = u"Owners", .marked = true};
    // Marked classes under a controller come in pairs of rows. With one class marked, the group
    // stays whole and the mark is cleared; with both marked, the classes, the controller and
    // LotsParcels go. The log differs by controller: a marked Lots is reported with 105 under a
    // topology and 107 under a geometric network, and gets no line of its own during the walk
    // under a network dataset. The lines for removals, 108 and then 109, come after those of the
    // walk.
    return {
        {"nothing marked", Base(), c_all, {}, c_plainLines},
        {"excluded relationship entry", Base({{.name = u"ParcelOwners", .type = REL, .origin = u"Parcels",
                                               .destination = u"Owners", .entry = 2}}),
         {u"Parcels", u"Owners", u"Landbase", u"Lots"}, {}, {{110, u"Parcels"}, {110, u"Owners"}, {110, u"Lots"}}},
        {"relationship class without an entry", Base({{.name = u"ParcelOwners", .type = REL, .origin = u"Parcels",
                                                       .destination = u"Owners", .entry = 0}}),
         c_all, {}, c_plainLines},
        {"description without entries", Base({{.name = u"ParcelOwners", .type = REL, .origin = u"Parcels",
                                               .destination = u"Owners", .entry = 2}}),
         c_all, {}, c_plainLines, tavoModelTypeFullGeodatabase, 0, S_OK, 100, false},
        {"marked table and the relationship class to it",
         Base({ownersMarked, {.name = u"ParcelOwners", .type = REL, .origin = u"Parcels", .destination = u"Owners",
                              .described = false}}),
         {u"Parcels", u"Landbase", u"Lots"}, {u"Owners"},
         {{110, u"Parcels"}, {106, u"ParcelOwners"}, {110, u"ParcelOwners"}, {110, u"Lots"}, {109, u"ParcelOwners"}}},
        {"marked table that does not open", Base({{.name = u"Owners", .marked = true, .opens = false}}),
         {u"Parcels", u"ParcelOwners", u"Landbase", u"Lots"}, {u"Owners"},
         {{110, u"Parcels"}, {106, u"ParcelOwners"}, {110, u"ParcelOwners"}, {110, u"Lots"}}},
        {"topology with one class marked", Controlled(tavoDTTopology, true, false), c_allControlled, {},
         {{110, u"Parcels"}, {105, u"Lots"}, {110, u"Roads"}, {110, u"Control"}, {106, u"LotsParcels"},
          {110, u"LotsParcels"}}},
        {"topology with both classes marked", Controlled(tavoDTTopology, true, true), {u"Parcels", u"Landbase"}, {},
         {{110, u"Parcels"}, {105, u"Lots"}, {105, u"Roads"}, {110, u"Control"}, {106, u"LotsParcels"},
          {110, u"LotsParcels"}, {108, u"Lots"}, {108, u"Roads"}, {108, u"Control"}, {109, u"LotsParcels"}}},
        {"topology member in the simple model", Controlled(tavoDTTopology, true, false),
         {u"Parcels", u"Landbase", u"Roads", u"Control"}, {u"Lots"},
         {{110, u"Parcels"}, {110, u"Roads"}, {110, u"Control"}, {106, u"LotsParcels"}, {110, u"LotsParcels"},
          {109, u"LotsParcels"}},
         tavoModelTypeSimple},
        {"topology member whose mapping is not found", Controlled(tavoDTTopology, true, true, u"RoadsRenamed"),
         {u"Parcels", u"Landbase", u"Roads"}, {},
         {{110, u"Parcels"}, {105, u"Lots"}, {105, u"Roads"}, {110, u"Control"}, {106, u"LotsParcels"},
          {110, u"LotsParcels"}, {108, u"Lots"}, {108, u"Control"}, {109, u"LotsParcels"}}},
        {"network with both classes marked", Controlled(tavoDTGeometricNetwork, true, true), {u"Parcels", u"Landbase"},
         {},
         {{110, u"Parcels"}, {107, u"Lots"}, {107, u"Roads"}, {110, u"Control"}, {106, u"LotsParcels"},
          {110, u"LotsParcels"}, {108, u"Lots"}, {108, u"Roads"}, {108, u"Control"}, {109, u"LotsParcels"}}},
        {"network class without a network",
         {{.name = u"Landbase", .type = FD},
          {.name = u"Lines", .type = FC, .marked = true, .parent = u"Landbase", .noNetwork = true},
          {.name = u"Devices", .type = FC, .parent = u"Landbase"}},
         {u"Landbase", u"Devices"}, {u"Lines"}, {{110, u"Devices"}}},
        {"network dataset with one class marked", Controlled(tavoDTNetworkDataset, true, false), c_allControlled, {},
         {{110, u"Parcels"}, {110, u"Roads"}, {110, u"Control"}, {106, u"LotsParcels"}, {110, u"LotsParcels"}}},
        {"network dataset with both classes marked", Controlled(tavoDTNetworkDataset, true, true),
         {u"Parcels", u"Landbase"}, {},
         {{110, u"Parcels"}, {110, u"Control"}, {106, u"LotsParcels"}, {110, u"LotsParcels"}, {108, u"Lots"},
          {108, u"Roads"}, {108, u"Control"}, {109, u"LotsParcels"}}},
        {"parcel fabric kept by option 0x800",
         {{.name = u"Landbase", .type = FD},
          {.name = u"Fabric", .type = tavoDTParcelFabric, .marked = true, .parent = u"Landbase", .contained = true}},
         {u"Landbase", u"Fabric"}, {}, {}, tavoModelTypeFullGeodatabase, 0x800},
        {"parcel fabric without option 0x800",
         {{.name = u"Landbase", .type = FD},
          {.name = u"Fabric", .type = tavoDTParcelFabric, .marked = true, .parent = u"Landbase", .contained = true}},
         {u"Landbase"}, {u"Fabric"}, {}, tavoModelTypeFullGeodatabase, 0x400},
        {"failing network-dataset query",
         {{.name = u"Before", .type = FD},
          {.name = u"Old", .marked = true, .parent = u"Before"},
          {.name = u"Owners", .marked = true},
          {.name = u"Landbase", .type = FD},
          {.name = u"Lots", .type = FC, .marked = true, .parent = u"Landbase", .controller = u"Control"},
          {.name = u"Control", .type = tavoDTNetworkDataset, .parent = u"Landbase"}},
         {u"Before", u"Owners", u"Landbase", u"Lots", u"Control"}, {u"Old", u"Owners", u"Lots"}, {},
         tavoModelTypeFullGeodatabase, 0, E_ACCESSDENIED, 100, true, E_ACCESSDENIED},
        {"no log", Controlled(tavoDTTopology, true, true), {u"Parcels", u"Landbase"}, {}, {},
         tavoModelTypeFullGeodatabase, 0, S_OK, -1},
        {"log without level 5", Controlled(tavoDTTopology, true, true), {u"Parcels", u"Landbase"}, {}, {},
         tavoModelTypeFullGeodatabase, 0, S_OK, 4},
    };
}

TEST(ExcludeNameMapping, Cases) {
    // Each case gets a World of its own, since the call changes both the mappings and the marks.
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.label);
        World world(c);
        // The record is made here so that its level can be set before the call. In the case
        // without a log it stays empty and still matches the empty list of lines.
        auto record = std::make_shared<ReplicaLogRecord>();
        record->willLogUpTo = c.logUpTo;
        ComPtr<IReplicaFileLog> log = c.logUpTo < 0 ? nullptr : RecordingReplicaLog::Create(record);

        EXPECT_EQ(DataExtractionUtil::ExcludeNameMapping(world.Mappings(), world.Description(), log), c.expected);
        EXPECT_EQ(world.Remaining(), c.remaining);
        EXPECT_EQ(world.Marked(), c.marked);
        std::vector<ReplicaLogCall> expected;
        for (const Line& line : c.lines) expected.push_back(Expected(line));
        // Both sides go through the same sorting, so the table may list the 108 lines in whatever
        // order reads best.
        EXPECT_EQ(InPassOrder(record->Lines()), InPassOrder(expected));
        // The failing case may leave an error object on the thread; clearing it keeps it from
        // reaching the next case.
        SetErrorInfo(0, nullptr);
    }
}

TEST(ExcludeNameMapping, ReleaseInterfaceHashReleasesEveryKeyAndValue) {
    CountingUnknown key, value, alone;
    DataExtractionUtil::InterfaceHash table;
    // The references added by hand are the ones the table gives up later. Afterwards each count is
    // back at 1, the test's own reference.
    key.AddRef();
    value.AddRef();
    table.SetAt(&key, &value);
    alone.AddRef();
    // A key may stand without a value; the release then has to skip the null and still release the
    // key.
    table.SetAt(&alone, nullptr);
    DataExtractionUtil::ReleaseInterfaceHash(table);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(key.Refs(), 1);
    EXPECT_EQ(value.Refs(), 1);
    EXPECT_EQ(alone.Refs(), 1);
    EXPECT_FALSE(key.Misused() || value.Misused() || alone.Misused());
}

// Mappings that cannot be taken out of their enumeration are refused before anything changes.
class EnumerationWithoutRemoval final : public com::Object<IEnumNameMapping> {
public:
    HRESULT Reset() override { return S_OK; }
    HRESULT Next(INameMapping** mapping) override {
        // The result pointer is set to null before S_FALSE is returned, so a caller that looks
        // only at the pointer also sees the end.
        if (mapping) *mapping = nullptr;
        return S_FALSE;
    }
    // Nothing can be found in an empty enumeration, so the lookup shares the answer of Next.
    HRESULT FindMapping(LPCOLESTR, tavoDatasetType, INameMapping** mapping) override { return Next(mapping); }
};

// The description is a usable one, which leaves the missing removal interface of the enumeration
// as the cause of E_NOINTERFACE.
TEST(ExcludeNameMapping, MappingsThatCannotBeRemovedFromAreRefused) {
    ComPtr<EnumerationWithoutRemoval> mappings;
    mappings.Attach(new EnumerationWithoutRemoval);
    ComPtr<ReplicaDescriptionDouble> description;
    description.Attach(new ReplicaDescriptionDouble(tavoModelTypeFullGeodatabase));
    EXPECT_EQ(DataExtractionUtil::ExcludeNameMapping(mappings, description, nullptr), E_NOINTERFACE);
}

// The same decisions over the engine's own tables, relationship classes, description and
// name mappings.
class ExcludeNameMappingInWorkspace : public RelatedClassesTest {
protected:
    static NameList Remaining(IReplicaDescription* description) {
        // Asks the description for its mappings afresh, so the result shows that removals made
        // through an enumeration obtained earlier reach the description itself.
        ComPtr<IEnumNameMapping> mappings;
        ComPtr<IReplicaDescriptionNameMappings>(description)->get_NameMappings(&mappings);
        return MappingNames(mappings);
    }
    static LONG IndexOf(IReplicaDescription* description, IUnknown* dataset) {
        ComPtr<IName> name;
        ComPtr<IDataset>(dataset)->get_FullName(&name);
        // The index stays -1 when the dataset is not found, provided the lookup leaves it alone on
        // failure.
        LONG index = -1;
        description->FindDatasetName(name, &index);
        return index;
    }
};

TEST_F(ExcludeNameMappingInWorkspace, MarkedClassTakesItsRelationshipClassesAlong) {
    ComPtr<IUnknown> parcels = Class(u"Parcels");
    ComPtr<IUnknown> owners = Class(u"Owners");
    ComPtr<IFeatureDataset> landbase = FeatureDataset(u"Landbase");
    ComPtr<IUnknown> lots = FeatureClassIn(landbase, u"Lots");
    // One relationship class joins two tables, the other a class inside a feature dataset and a
    // table; both end at Owners, so a single mark has to remove both.
    Relate(u"ParcelOwners", parcels, owners);
    ComPtr<IUnknown> lotsOwners = Relate(u"LotsOwners", lots, owners);

    // Owners left out: it goes, and so do both relationship classes that end at it.
    ComPtr<IReplicaDescription> description = Describe({parcels, owners, landbase});
    // Confirms the starting point: the relationship classes were never passed to Describe, yet
    // they have mappings, placed after those of the datasets.
    ASSERT_EQ(Remaining(description),
              (NameList{u"Parcels", u"Owners", u"Landbase", u"Lots", u"ParcelOwners", u"LotsOwners"}));
    ASSERT_EQ(description->put_Excluded(IndexOf(description, owners), VARIANT_TRUE), S_OK);
    ComPtr<IReplicaFileLog> log = RecordingReplicaLog::Create();
    ComPtr<IEnumNameMapping> mappings;
    ComPtr<IReplicaDescriptionNameMappings>(description.Get())->get_NameMappings(&mappings);
    EXPECT_EQ(DataExtractionUtil::ExcludeNameMapping(mappings, description, log), S_OK) << Utf16ToUtf8(gdbtest::ErrorText());
    EXPECT_EQ(Remaining(description), (NameList{u"Parcels", u"Landbase", u"Lots"}));
    std::vector<ReplicaLogCall> expected;
    // No line for Owners appears: it is neither reported as included nor as excluded. The two 109
    // lines come last, once the walk has reported both relationship classes as included.
    for (const Line& line : std::vector<Line>{{110, u"Parcels"}, {110, u"Lots"}, {106, u"ParcelOwners"},
                                              {110, u"ParcelOwners"}, {106, u"LotsOwners"}, {110, u"LotsOwners"},
                                              {109, u"ParcelOwners"}, {109, u"LotsOwners"}})
        expected.push_back(Expected(line));
    // Compared without InPassOrder, as no 108 lines occur whose order could vary.
    EXPECT_EQ(Recording(log).Record().Lines(), expected);

    // An excluded entry takes its relationship class out without a line; nothing is marked.
    ComPtr<IReplicaDescription> second = Describe({parcels, owners, landbase});
    // Excludes just the entry of LotsOwners; both of its ends stay unmarked.
    ASSERT_EQ(Entry(second, lotsOwners)->put_Excluded(VARIANT_TRUE), S_OK);
    ComPtr<IReplicaFileLog> quiet = RecordingReplicaLog::Create();
    ComPtr<IEnumNameMapping> secondMappings;
    ComPtr<IReplicaDescriptionNameMappings>(second.Get())->get_NameMappings(&secondMappings);
    EXPECT_EQ(DataExtractionUtil::ExcludeNameMapping(secondMappings, second, quiet), S_OK);
    // Removing a relationship class does not carry over to its ends: Lots and Owners remain, and
    // so does ParcelOwners, which shares Owners with it.
    EXPECT_EQ(Remaining(second), (NameList{u"Parcels", u"Owners", u"Landbase", u"Lots", u"ParcelOwners"}));
    expected.clear();
    for (const Line& line : std::vector<Line>{{110, u"Parcels"}, {110, u"Owners"}, {110, u"Lots"},
                                              {106, u"ParcelOwners"}, {110, u"ParcelOwners"}})
        expected.push_back(Expected(line));
    EXPECT_EQ(Recording(quiet).Record().Lines(), expected);

    // Null mappings or description: S_FALSE, nothing touched.
    EXPECT_EQ(DataExtractionUtil::ExcludeNameMapping(nullptr, second, quiet), S_FALSE);
    // S_FALSE sets a missing argument apart from the E_NOINTERFACE given for an enumeration that
    // exists but cannot be changed.
    EXPECT_EQ(DataExtractionUtil::ExcludeNameMapping(secondMappings, nullptr, quiet), S_FALSE);
    EXPECT_EQ(Remaining(second), (NameList{u"Parcels", u"Owners", u"Landbase", u"Lots", u"ParcelOwners"}));
}

}  // namespace
