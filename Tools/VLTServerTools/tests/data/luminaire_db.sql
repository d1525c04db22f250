-- A maker's luminaire database, as Lumen Werk GmbH keeps its range: one
-- relational article (1001, the downlight "Arcus 2") with two data items,
-- the stored queries the server reads it with, and the older versions of
-- those queries that the maker's earlier server releases used.
--
-- The files the rows name live in three folders beside the database:
-- photometry (eulumdat/arcus2.ldt, spot_em.ldt, accent.xml), pictures
-- (arcus2_front.svg, arcus2_beam.svg, arcus2_logo.svg, arcus2_dim.svg) and
-- models (arcus2.m4d, arcus2_housing.m3d). Names are relative to their
-- folder.
--
-- Languages: 1031 German, 2057 English (United Kingdom).

CREATE TABLE Articles (
    ArticleID      INTEGER PRIMARY KEY,
    Manufacturer   TEXT,
    TimeStamp      INTEGER,          -- BCD 0xYYYYMMDD
    ReferencePlane INTEGER,
    ProductType    INTEGER,          -- 1 interior, 2 exterior
    Catalogue      TEXT,             -- the maker's own; the server drops it
    GrossPrice     DOUBLE,
    Currency       TEXT,
    ModelFile      TEXT              -- in the model folder
);

CREATE TABLE ArticleTexts (
    ArticleID     INTEGER,
    LangID        INTEGER,
    ArticleNo     TEXT,
    ArticleName   TEXT,
    OrderNo       TEXT,
    Description   TEXT,
    Advertisement TEXT,
    Family        TEXT,
    Assortment    TEXT
);

CREATE TABLE MountingTypes (
    ArticleID       INTEGER,
    Kind            INTEGER,         -- one bit 1 .. 2048
    DefaultDistance DOUBLE,
    DefaultHeight   DOUBLE
);

CREATE TABLE Pictures (
    ArticleID INTEGER,
    Position  INTEGER,
    FileName  TEXT                   -- in the picture folder
);

CREATE TABLE UserPictures (
    ArticleID INTEGER,
    PictureID INTEGER,
    FileName  TEXT
);

-- OwnerKind 'A' an article, 'D' a data item.
CREATE TABLE UserProperties (
    OwnerKind   TEXT,
    OwnerID     INTEGER,
    Name        TEXT,
    PropIndex   INTEGER,             -- -1: the name is the key
    LangID      INTEGER,
    DisplayName TEXT,
    PropText    TEXT
);

CREATE TABLE DataItems (
    DataItemID  INTEGER PRIMARY KEY,
    ArticleID   INTEGER,
    Position    INTEGER,
    Color       INTEGER,             -- COLORREF
    SizeX DOUBLE, SizeY DOUBLE, SizeZ DOUBLE,
    RotX  DOUBLE, RotY  DOUBLE, RotZ  DOUBLE,
    PosX  DOUBLE, PosY  DOUBLE, PosZ  DOUBLE,
    ItemType    INTEGER,
    Shape3D     INTEGER,
    ModelFile   TEXT,                -- in the model folder
    Rotatable   INTEGER,
    IncludedInMeasurement INTEGER,
    ModelSizeX DOUBLE, ModelSizeY DOUBLE, ModelSizeZ DOUBLE,
    ModelRotX  DOUBLE, ModelRotY  DOUBLE, ModelRotZ  DOUBLE,
    ModelPosX  DOUBLE, ModelPosY  DOUBLE, ModelPosZ  DOUBLE,
    ModelName  TEXT
);

CREATE TABLE DataItemTexts (
    DataItemID    INTEGER,
    LangID        INTEGER,
    ArticleNo     TEXT,
    ArticleName   TEXT,
    OrderNo       TEXT,
    Description   TEXT,
    Advertisement TEXT
);

CREATE TABLE DataItemRotations (
    DataItemID INTEGER,
    Axis       INTEGER,              -- 0 x, 1 y, 2 z; others are not read
    Value1 DOUBLE, Value2 DOUBLE, Value3 DOUBLE, Value4 DOUBLE
);

CREATE TABLE LightEmittingObjs (
    LeoID       INTEGER PRIMARY KEY,
    DataItemID  INTEGER,
    Position    INTEGER,
    Name        TEXT,
    LdcRotation DOUBLE,
    RotDist DOUBLE, RotMax DOUBLE, RotMin DOUBLE,
    TiltDist DOUBLE, TiltMax DOUBLE, TiltMin DOUBLE,
    Shape2D     INTEGER,
    SizeX DOUBLE, SizeY DOUBLE, SizeZ DOUBLE,
    RotX  DOUBLE, RotY  DOUBLE, RotZ  DOUBLE,
    PosX  DOUBLE, PosY  DOUBLE, PosZ  DOUBLE,
    DimValue    DOUBLE,
    PhotometryFile TEXT,             -- in the photometry folder; with PhotometricData its URL
    LumDistType INTEGER,
    Emergency   INTEGER,
    HeightC0 DOUBLE, HeightC90 DOUBLE, HeightC180 DOUBLE, HeightC270 DOUBLE,
    MeasureTilt DOUBLE,
    PhotometricData TEXT,            -- an Eulumdat file as text, or NULL
    ExtraLongA  INTEGER,
    ExtraDouble DOUBLE,
    ExtraFlag   INTEGER,
    ExtraLongB  INTEGER
);

CREATE TABLE LeoMaintenance (
    LeoID    INTEGER,
    Interval DOUBLE,
    Factor0 DOUBLE, Factor1 DOUBLE, Factor2 DOUBLE, Factor3 DOUBLE
);

CREATE TABLE LampSelection (
    LeoID  INTEGER,
    Seq    INTEGER,
    Text1  TEXT,
    Number INTEGER,
    Text2  TEXT,
    Text3  TEXT,
    Text4  TEXT,
    Value1 DOUBLE,
    Value2 DOUBLE
);

CREATE TABLE Spectra (
    SpectrumID   INTEGER PRIMARY KEY,
    Label        TEXT,
    SpectrumText TEXT                -- "wavelength value" per line
);

CREATE TABLE Lamps (
    LampID      INTEGER PRIMARY KEY,
    LeoID       INTEGER,
    Seq         INTEGER,
    NoLamps     INTEGER,
    TotalLoad   DOUBLE,
    LampLoad    DOUBLE,
    FluxPerLamp DOUBLE,
    ColorRendering TEXT,             -- Ra, or a group 1A .. 4
    CorrectionFactor DOUBLE,
    Lifetime    DOUBLE,
    ExtraLong   INTEGER,
    ExtraDouble DOUBLE,
    SpectrumID  INTEGER
);

CREATE TABLE LampTexts (
    LampID INTEGER,
    LangID INTEGER,
    Name   TEXT,
    Colour TEXT
);

CREATE TABLE LampMaintenance (
    LampID      INTEGER,
    BurningTime DOUBLE,
    LLMF        DOUBLE,
    LSF         DOUBLE
);

-- The lamps of the first catalogue, one language per row; the newer lamp
-- queries do not see them, so they come in through the fallback.
CREATE TABLE LegacyLamps (
    LeoID       INTEGER,
    Seq         INTEGER,
    LangID      INTEGER,
    NoLamps     INTEGER,
    TotalLoad   DOUBLE,
    Name        TEXT,
    LampLoad    DOUBLE,
    FluxPerLamp DOUBLE,
    Colour      TEXT,
    ColorRendering TEXT,
    CorrectionFactor DOUBLE
);

-- Every column a stored query below finds its rows by (the owner's
-- identifier of each table) has an index, led by that column and followed by
-- the column the query orders by: a query then reads only its owner's rows,
-- and a load takes time in proportion to the article, not to the whole
-- range in the file. The primary keys (Articles, DataItems,
-- LightEmittingObjs, Spectra, Lamps) are indexes already.
CREATE INDEX ArticleTexts_ArticleID ON ArticleTexts (ArticleID, LangID);
CREATE INDEX MountingTypes_ArticleID ON MountingTypes (ArticleID, Kind);
CREATE INDEX Pictures_ArticleID ON Pictures (ArticleID, Position);
CREATE INDEX UserPictures_ArticleID ON UserPictures (ArticleID, PictureID);
CREATE INDEX UserProperties_Owner ON UserProperties (OwnerID, OwnerKind);
CREATE INDEX DataItems_ArticleID ON DataItems (ArticleID, Position);
CREATE INDEX DataItemTexts_DataItemID ON DataItemTexts (DataItemID, LangID);
CREATE INDEX DataItemRotations_DataItemID ON DataItemRotations (DataItemID);
CREATE INDEX LightEmittingObjs_DataItemID ON LightEmittingObjs (DataItemID, Position);
CREATE INDEX LeoMaintenance_LeoID ON LeoMaintenance (LeoID);
CREATE INDEX LampSelection_LeoID ON LampSelection (LeoID, Seq);
CREATE INDEX Lamps_LeoID ON Lamps (LeoID, Seq);
CREATE INDEX LampTexts_LampID ON LampTexts (LampID, LangID);
CREATE INDEX LampMaintenance_LampID ON LampMaintenance (LampID);
CREATE INDEX LegacyLamps_LeoID ON LegacyLamps (LeoID, Seq);

-- ---------------------------------------------------------------------------
-- The article

INSERT INTO Articles VALUES
    (1001, 'Lumen Werk GmbH', 539230997 /* 0x20240315 */, 1, 1, 'Katalog 2024', 249.5, 'EUR', 'arcus2.m4d');

INSERT INTO ArticleTexts VALUES
    (1001, 1031, 'AR2-830', 'Arcus 2 Einbauleuchte', '4711.830', 'Einbau-Downlight mit LED',
     'Blendfrei und sparsam', 'Arcus', 'Innenleuchten'),
    (1001, 2057, 'AR2-830', 'Arcus 2 recessed downlight', '4711.830', 'Recessed LED downlight',
     'Glare-free and thrifty', 'Arcus', 'Indoor luminaires');

INSERT INTO MountingTypes VALUES
    (1001, 1, 2.5, 3.0),
    (1001, 4, 0.0, 2.75);

INSERT INTO Pictures VALUES
    (1001, 2, 'arcus2_beam.svg'),
    (1001, 1, 'arcus2_front.svg');

INSERT INTO UserPictures VALUES
    (1001, 3, 'arcus2_dim.svg'),
    (1001, 1, 'arcus2_logo.svg');

INSERT INTO UserProperties VALUES
    ('A', 1001, 'IP', -1, 1031, 'Schutzart', 'IP44'),
    ('A', 1001, 'IP', -1, 2057, 'Protection', 'IP44'),
    ('A', 1001, 'Colour', 2, 2057, 'Second colour', 'Anthracite'),
    ('D', 11, 'Finish', -1, 2057, 'Finish', 'Matt white');

-- The housing with the main and the emergency light; the accent spot.
INSERT INTO DataItems VALUES
    (11, 1001, 1, 12632256, 0.2, 0.2, 0.12, 0, 0, 0, 0, 0, 0, 1, 2, 'arcus2_housing.m3d', 1, 1,
     1, 1, 1, 0, 0, 90, 0, 0, -0.06, 'Housing'),
    (12, 1001, 2, 3355443, 0.08, 0.08, 0.1, 0, 15, 0, 0.15, 0, -0.02, 2, 1, '', 0, 1,
     0, 0, 0, 0, 0, 0, 0, 0, 0, '');

INSERT INTO DataItemTexts VALUES
    (11, 1031, 'AR2-G', 'Gehaeuse', '4711.001', 'Gehaeuse aus Aluminium', 'Robust'),
    (11, 2057, 'AR2-G', 'Housing', '4711.001', 'Aluminium housing', 'Sturdy'),
    (12, 2057, 'AR2-S', 'Accent spot', '4711.002', 'Swivelling spot', '');

INSERT INTO DataItemRotations VALUES
    (11, 2, 1, -45, 45, 5),
    (11, 3, 9, 9, 9, 9),
    (11, 0, 1, -30, 30, 2.5);

INSERT INTO LightEmittingObjs VALUES
    (111, 11, 1, 'Main light', 0, 15, 345, 0, 5, 90, 0, 2, 0.15, 0.15, 0, 0, 0, 0, 0, 0, -0.05, 100,
     'eulumdat/arcus2.ldt', 1, 0, 0.01, 0.01, 0.01, 0.01, 0, NULL, 7, 0.25, 1, 42),
    (112, 11, 2, 'Emergency light', 90, 0, 0, 0, 0, 0, 0, 2, 0.02, 0.02, 0, 0, 0, 0, 0.05, 0, -0.05, 100,
     'arcus2_em.ldt', 2, 1, 0, 0, 0, 0, 0,
'Lumen Werk GmbH
1
1
4
90
7
15
LW-2024-017
Arcus 2 emergency module
AR2-EM
arcus2_em.ldt
2024-03-15 Lumen Werk
60
60
20
20
0
0
0
0
0
100
85
1
0
1
1
LED 1 W
120
6500
2A
1.2
0.40
0.52
0.61
0.68
0.73
0.77
0.80
0.82
0.84
0.85
0
90
180
270
0
15
30
45
60
75
90
310
298
260
205
140
70
12
', 0, 0, 0, 0),
    (121, 12, 1, 'Accent', 0, 0, 0, 0, 0, 60, -60, 1, 0.05, 0.05, 0, 0, 15, 0, 0.15, 0, -0.06, 80,
     'accent.xml', 2, 0, 0.02, 0.02, 0.02, 0.02, 15, '', 3, 1.5, 0, 0),
    (122, 12, 2, 'Spot emergency', 0, 0, 0, 0, 0, 0, 0, 1, 0.03, 0.03, 0, 0, 0, 0, 0.15, 0, -0.03, 50,
     'spot_em.ldt', 1, 1, 0.005, 0.005, 0.005, 0.005, -10, NULL, 0, 0, 0, 0);

INSERT INTO LeoMaintenance VALUES
    (111, 2000, 0.80, 0.75, 0.70, 0.60),
    (111, 500, 0.95, 0.92, 0.90, 0.85),
    (111, 1000, 0.90, 0.86, 0.82, 0.75);

INSERT INTO LampSelection VALUES
    (111, 1, 'LED 830', 1, 'warm white', 'LW-LED-830', 'standard', 1200, 11),
    (111, 2, 'LED 840', 2, 'neutral white', 'LW-LED-840', 'option', 1300, 11.5);

INSERT INTO Spectra VALUES
    (1, 'Lumen Werk lab, 2024-02',
'Wavelength nm	Relative
380	0.010
430	0.350
455	0.920
480	0.400
530	0.610
580	0.980
630	0.870
680	0.420
730	0.120
780	0.030
');

INSERT INTO Lamps VALUES
    (1111, 111, 1, 2, 24, 11, 1200, '"1B"', 1, 50, 7, 0.5, 1),
    (1112, 111, 2, 1, 12, 11, 1300, '85', 0.95, 35, 0, 0, NULL),
    (1211, 121, 1, 1, 6.5, 6, 480, '2', 1, 25, 0, 0, NULL),
    (1221, 122, 1, 1, 3, 3, 150, '', 1, 0, 0, 0, NULL);

INSERT INTO LampTexts VALUES
    (1111, 1031, 'LED-Modul 830', 'warmweiss'),
    (1111, 2057, 'LED module 830', 'warm white'),
    (1112, 2057, 'LED module 840', 'neutral white'),
    (1211, 2057, 'LED spot module', 'warm white');

INSERT INTO LampMaintenance VALUES
    (1111, 50000, 0.80, 0.90),
    (1111, 10000, 0.96, 0.99),
    (1111, 25000, 0.90, 0.97),
    (1211, 25000, 0.85, 0.95);

INSERT INTO LegacyLamps VALUES
    (112, 1, 2057, 1, 1.5, 'LED emergency module', 1.2, 120, 'cool white', '2A', 1);

-- ---------------------------------------------------------------------------
-- The stored queries

CREATE TABLE tyx_stored_queries (
    name TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    kind TEXT NOT NULL CHECK (kind IN ('procedure', 'view')),
    sql  TEXT NOT NULL
);

-- The product row. Version 1 (article, language) carries the texts of one
-- language; the server falls back on the language "*" when there is none.
INSERT INTO tyx_stored_queries VALUES
('Get_Product', 'view',
 'SELECT a.Manufacturer, a.TimeStamp, t.Family, t.Assortment, a.ReferencePlane, a.ProductType, a.Catalogue,
         t.ArticleNo, t.ArticleName, t.OrderNo, t.Description
  FROM Articles a JOIN ArticleTexts t ON t.ArticleID = a.ArticleID
  WHERE a.ArticleID = ? AND CAST(t.LangID AS TEXT) LIKE ?
  ORDER BY t.LangID'),
('Get_Product2', 'view',
 'SELECT Manufacturer, TimeStamp, ReferencePlane, ProductType, Catalogue, GrossPrice, Currency
  FROM Articles WHERE ArticleID = ?'),
('Get_Product3', 'view',
 'SELECT Manufacturer, TimeStamp, ReferencePlane, ProductType, Catalogue, GrossPrice, Currency, ModelFile
  FROM Articles WHERE ArticleID = ?'),

('Get_Product_MountingTypes', 'view',
 'SELECT Kind, DefaultDistance FROM MountingTypes WHERE ArticleID = ? ORDER BY Kind'),
('Get_Product_MountingTypes2', 'view',
 'SELECT Kind, DefaultDistance, DefaultHeight FROM MountingTypes WHERE ArticleID = ? ORDER BY Kind'),

('Get_Product_Pictures', 'view',
 'SELECT Position, FileName FROM Pictures WHERE ArticleID = ? ORDER BY Position'),
('Get_Product_UserPictures', 'view',
 'SELECT FileName, PictureID FROM UserPictures WHERE ArticleID = ? ORDER BY PictureID'),
('Get_Product_UserProperties', 'view',
 'SELECT Name, PropIndex, LangID, DisplayName, PropText FROM UserProperties
  WHERE OwnerKind = ''A'' AND OwnerID = ? ORDER BY rowid'),

('Get_Product_Text', 'view',
 'SELECT LangID, ArticleNo, ArticleName, OrderNo, Description, Family, Assortment
  FROM ArticleTexts WHERE ArticleID = ? ORDER BY LangID'),
('Get_Product_Text2', 'view',
 'SELECT LangID, ArticleNo, ArticleName, OrderNo, Description, Advertisement, Family, Assortment
  FROM ArticleTexts WHERE ArticleID = ? ORDER BY LangID'),

-- The data items. Version 1 (article, language) carries the texts of one
-- language, empty when the item has none in it.
('Get_Product_DataItems', 'view',
 'SELECT d.DataItemID, d.Color, d.SizeX, d.SizeY, d.SizeZ, d.RotX, d.RotY, d.RotZ, d.PosX, d.PosY, d.PosZ,
         d.ItemType, d.Shape3D, d.ModelFile, t.ArticleNo, t.ArticleName, t.Description
  FROM (SELECT * FROM DataItems WHERE ArticleID = ?) d
  LEFT JOIN DataItemTexts t ON t.DataItemID = d.DataItemID AND CAST(t.LangID AS TEXT) LIKE ?
  ORDER BY d.Position'),
('Get_Product_DataItems2', 'view',
 'SELECT DataItemID, Color, SizeX, SizeY, SizeZ, RotX, RotY, RotZ, PosX, PosY, PosZ, ItemType, Shape3D,
         ModelFile, Rotatable, IncludedInMeasurement
  FROM DataItems WHERE ArticleID = ? ORDER BY Position'),
('Get_Product_DataItems3', 'view',
 'SELECT DataItemID, Color, SizeX, SizeY, SizeZ, RotX, RotY, RotZ, PosX, PosY, PosZ, ItemType, Shape3D,
         ModelFile, Rotatable, IncludedInMeasurement, ModelSizeX, ModelSizeY, ModelSizeZ,
         ModelRotX, ModelRotY, ModelRotZ, ModelPosX, ModelPosY, ModelPosZ
  FROM DataItems WHERE ArticleID = ? ORDER BY Position'),
('Get_Product_DataItems4', 'view',
 'SELECT DataItemID, Color, SizeX, SizeY, SizeZ, RotX, RotY, RotZ, PosX, PosY, PosZ, ItemType, Shape3D,
         ModelFile, Rotatable, IncludedInMeasurement, ModelSizeX, ModelSizeY, ModelSizeZ,
         ModelRotX, ModelRotY, ModelRotZ, ModelPosX, ModelPosY, ModelPosZ, ModelName
  FROM DataItems WHERE ArticleID = ? ORDER BY Position'),

('Get_DataItem_UserProperties', 'view',
 'SELECT Name, PropIndex, LangID, DisplayName, PropText FROM UserProperties
  WHERE OwnerKind = ''D'' AND OwnerID = ? ORDER BY rowid'),
('Get_DataItem_Text', 'view',
 'SELECT LangID, ArticleNo, ArticleName, OrderNo, Description
  FROM DataItemTexts WHERE DataItemID = ? ORDER BY LangID'),
('Get_DataItem_Text2', 'view',
 'SELECT LangID, ArticleNo, ArticleName, OrderNo, Description, Advertisement
  FROM DataItemTexts WHERE DataItemID = ? ORDER BY LangID'),
('Get_DataItem_Rotation', 'view',
 'SELECT Axis, Value1, Value2, Value3, Value4 FROM DataItemRotations WHERE DataItemID = ? ORDER BY rowid'),

-- The light-emitting objects of a data item.
('Get_DataItem_LightEmittingObjs', 'view',
 'SELECT LeoID, Name, LdcRotation, RotDist, RotMax, RotMin, TiltDist, TiltMax, TiltMin, Shape2D,
         SizeX, SizeY, SizeZ, RotX, RotY, RotZ, PosX, PosY, PosZ, DimValue, PhotometryFile, LumDistType,
         Emergency
  FROM LightEmittingObjs WHERE DataItemID = ? ORDER BY Position'),
('Get_DataItem_LightEmittingObjs2', 'view',
 'SELECT LeoID, Name, LdcRotation, RotDist, RotMax, RotMin, TiltDist, TiltMax, TiltMin, Shape2D,
         SizeX, SizeY, SizeZ, RotX, RotY, RotZ, PosX, PosY, PosZ, DimValue, PhotometryFile, LumDistType,
         Emergency, HeightC0, HeightC90, HeightC180, HeightC270, MeasureTilt, PhotometricData
  FROM LightEmittingObjs WHERE DataItemID = ? ORDER BY Position'),
('Get_DataItem_LightEmittingObjs3', 'view',
 'SELECT LeoID, Name, LdcRotation, RotDist, RotMax, RotMin, TiltDist, TiltMax, TiltMin, Shape2D,
         SizeX, SizeY, SizeZ, RotX, RotY, RotZ, PosX, PosY, PosZ, DimValue, PhotometryFile, LumDistType,
         Emergency, HeightC0, HeightC90, HeightC180, HeightC270, MeasureTilt, PhotometricData,
         ExtraLongA, ExtraDouble
  FROM LightEmittingObjs WHERE DataItemID = ? ORDER BY Position'),
('Get_DataItem_LightEmittingObjs4', 'view',
 'SELECT LeoID, Name, LdcRotation, RotDist, RotMax, RotMin, TiltDist, TiltMax, TiltMin, Shape2D,
         SizeX, SizeY, SizeZ, RotX, RotY, RotZ, PosX, PosY, PosZ, DimValue, PhotometryFile, LumDistType,
         Emergency, HeightC0, HeightC90, HeightC180, HeightC270, MeasureTilt, PhotometricData,
         ExtraLongA, ExtraDouble, ExtraFlag, ExtraLongB
  FROM LightEmittingObjs WHERE DataItemID = ? ORDER BY Position'),

('Get_LightEmittingObj_MaintenanceFactors', 'view',
 'SELECT Interval, Factor0, Factor1, Factor2, Factor3 FROM LeoMaintenance WHERE LeoID = ? ORDER BY rowid'),
('Get_LightEmittingObj_LampSelectionData', 'view',
 'SELECT Text1, Number, Text2, Text3, Text4, Value1, Value2 FROM LampSelection WHERE LeoID = ? ORDER BY Seq'),

-- The lamps of a light-emitting object. Version 1 (object, language) reads
-- the first catalogue's table; versions 2 and 3 take a lamp-family pattern
-- as second parameter ("*" from the server), 4 and 5 the object alone.
('Get_LightEmittingObj_LampDatas', 'view',
 'SELECT NoLamps, TotalLoad, Name, LampLoad, FluxPerLamp, Colour, ColorRendering, CorrectionFactor
  FROM LegacyLamps WHERE LeoID = ? AND CAST(LangID AS TEXT) LIKE ? ORDER BY Seq'),
('Get_LightEmittingObj_LampDatas2', 'view',
 'SELECT l.NoLamps, l.TotalLoad, t.Name, l.LampLoad, l.FluxPerLamp, t.Colour, l.ColorRendering,
         l.CorrectionFactor, l.LampID
  FROM Lamps l LEFT JOIN LampTexts t ON t.LampID = l.LampID AND t.LangID = 2057
  WHERE l.LeoID = ? AND COALESCE(t.Name, '''') LIKE ? ORDER BY l.Seq'),
('Get_LightEmittingObj_LampDatas3', 'view',
 'SELECT l.NoLamps, l.TotalLoad, t.Name, l.LampLoad, l.FluxPerLamp, t.Colour, l.ColorRendering,
         l.CorrectionFactor, l.LampID, l.Lifetime, l.ExtraLong, l.ExtraDouble
  FROM Lamps l LEFT JOIN LampTexts t ON t.LampID = l.LampID AND t.LangID = 2057
  WHERE l.LeoID = ? AND COALESCE(t.Name, '''') LIKE ? ORDER BY l.Seq'),
('Get_LightEmittingObj_LampDatas4', 'view',
 'SELECT NoLamps, TotalLoad, LampLoad, FluxPerLamp, ColorRendering, CorrectionFactor, LampID,
         Lifetime, ExtraLong, ExtraDouble
  FROM Lamps WHERE LeoID = ? ORDER BY Seq'),
('Get_LightEmittingObj_LampDatas5', 'view',
 'SELECT l.NoLamps, l.TotalLoad, l.LampLoad, l.FluxPerLamp, l.ColorRendering, l.CorrectionFactor, l.LampID,
         l.Lifetime, l.ExtraLong, l.ExtraDouble, s.Label, s.SpectrumText
  FROM Lamps l LEFT JOIN Spectra s ON s.SpectrumID = l.SpectrumID
  WHERE l.LeoID = ? ORDER BY l.Seq'),

('Get_LampData_Text', 'view',
 'SELECT LangID, Name, Colour FROM LampTexts WHERE LampID = ? ORDER BY LangID'),
('Get_LampData_MaintenanceFactors', 'view',
 'SELECT BurningTime, LLMF, LSF FROM LampMaintenance WHERE LampID = ? ORDER BY rowid');
