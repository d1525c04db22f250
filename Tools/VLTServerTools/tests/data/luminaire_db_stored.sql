-- Lumen Werk's database of stored products: whole products as TYX compound
-- files, read by the query Get_TYX. It is made from luminaire_db.sql and
-- this script, so the relational queries are there too; with Get_TYX present
-- the server reads every article from the stored files alone.
--
-- The files are binary and are not kept in SQL text: they are loaded into
-- the table by a tool, with the sqlite3 shell for instance
--     INSERT INTO TyxFiles VALUES (2001, readfile('arcus2-2001.tyx'));

CREATE TABLE TyxFiles (
    ArticleID INTEGER PRIMARY KEY,
    Tyx       BLOB
);

INSERT INTO tyx_stored_queries VALUES
('Get_TYX', 'view', 'SELECT Tyx FROM TyxFiles WHERE ArticleID = ?');
